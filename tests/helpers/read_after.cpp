// A child that is busy at first: reads nothing for argv[1] milliseconds, then copies its input
// to its output as it comes, until its input ends.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[1])));
    char buffer[4096];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
    }
    return 0;
}
