// Reads its input one byte at a time, pausing argv[1] microseconds before each byte, and
// discards it; ends at the end of its input.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const std::chrono::microseconds pause(argc > 1 ? std::atol(argv[1]) : 1000);
    char byte;
    do {
        std::this_thread::sleep_for(pause);
    } while (readSome(0, &byte, 1) == 1);
    return 0;
}
