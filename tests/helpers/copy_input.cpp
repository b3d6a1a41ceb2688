// Copies its input to its output as it comes, until its input ends; then, given a file name
// (argv[1]), it writes that file's content too.
#include "../support/ChildIo.h"

#include <cstdio>

int main(int argc, char** argv) {
    char buffer[4096];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
    }
    if (argc < 2) {
        return 0;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        return 3;
    }
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
    }
    return std::fclose(file) == 0 ? 0 : 4;
}
