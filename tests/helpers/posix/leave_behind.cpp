// Ends at once, leaving a process of its own behind in its process group. It writes "left" and a
// line feed first, once the process it leaves runs. What that process does, by argv[1]:
//   writing  writes "tick" and a line feed to the output every 50 ms, for ever;
//   holding  keeps the output open and says nothing, for ever;
//   silent   closes the output and sleeps for ever, holding no pipe at all;
//   ending   holds no pipe and ends 200 ms later.
#include "../../support/ChildIo.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

void dropOutput() {
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(nothing, 1);
    ::dup2(nothing, 2);
    ::close(nothing);
}

[[noreturn]] void leftBehind(const char* mode) {
    const char tick[] = "tick\n";
    if (std::strcmp(mode, "writing") == 0) {
        while (writeAll(1, tick, sizeof tick - 1)) {
            std::this_thread::sleep_for(50ms);
        }
        ::_exit(0);
    }
    if (std::strcmp(mode, "holding") != 0) {
        dropOutput();
    }
    if (std::strcmp(mode, "ending") == 0) {
        std::this_thread::sleep_for(200ms);
        ::_exit(0);
    }
    for (;;) {
        ::pause();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    int started[2];
    if (::pipe(started) != 0) {
        return 3;
    }
    const pid_t left = ::fork();
    if (left == 0) {
        ::close(started[0]);
        ::close(started[1]);
        leftBehind(argv[1]);
    }
    ::close(started[1]);
    // The pipe ends once the process left behind has closed its copy: it runs by then.
    char byte = 0;
    static_cast<void>(child_io::read(started[0], &byte, 1));
    const char text[] = "left\n";
    return left > 0 && writeAll(1, text, sizeof text - 1) ? 0 : 4;
}
