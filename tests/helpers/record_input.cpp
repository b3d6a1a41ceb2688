// Copies everything that reaches its standard input, byte for byte, to the file named by argv[1].
#include "../support/ChildIo.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 3;
    }
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (std::fwrite(buffer, 1, count, out) != count) {
            return 4;
        }
    }
    return std::fclose(out) == 0 && !std::ferror(stdin) ? 0 : 5;
}
