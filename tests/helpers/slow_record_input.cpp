// Takes its input slowly, 1024 bytes at most every 5 ms, and appends each piece at once to the
// file named by argv[1], so that a test can tell how much has arrived at any moment.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 3;
    }
    char buffer[1024];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (std::fwrite(buffer, 1, n, out) != n || std::fflush(out) != 0) {
            return 4;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::fclose(out) == 0 ? 0 : 5;
}
