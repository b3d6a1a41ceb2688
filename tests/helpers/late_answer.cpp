// A filter that thinks before it answers: reads its whole input, says nothing for argv[1]
// milliseconds, then writes "late-answer" and a line feed and ends.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    char buffer[4096];
    while (readSome(0, buffer, sizeof buffer) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[1])));
    const char answer[] = "late-answer\n";
    return writeAll(1, answer, sizeof answer - 1) ? 0 : 1;
}
