// Writes "pid N", its own process id, as a line, then sleeps argv[1] seconds without reading
// its input, so that a test can watch it from outside when another program has started it.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef _WIN32
#include <windows.h>
static unsigned long ownProcessId() {
    return ::GetCurrentProcessId();
}
#else
static unsigned long ownProcessId() {
    return static_cast<unsigned long>(::getpid());
}
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::printf("pid %lu\n", ownProcessId());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atol(argv[1])));
    return 0;
}
