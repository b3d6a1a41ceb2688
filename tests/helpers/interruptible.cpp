// Answers Ctrl+C as an interactive interpreter does: SIGINT (on Windows a console's CTRL_C_EVENT)
// makes it write "interrupted" and a line feed, and it goes on. It writes "ready" once it
// listens, then echoes its input until its input ends.
#include "../support/ChildIo.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

const char interruptedText[] = "interrupted\n";

#ifdef _WIN32
BOOL WINAPI interrupted(DWORD event) {
    if (event != CTRL_C_EVENT) {
        return FALSE;
    }
    writeAll(1, interruptedText, sizeof interruptedText - 1);
    return TRUE;
}

bool listen() {
    return ::SetConsoleCtrlHandler(interrupted, TRUE) != 0;
}
#else
void interrupted(int) {
    // write is safe in a signal handler; what it returns changes nothing here.
    [[maybe_unused]] const ssize_t written =
        ::write(1, interruptedText, sizeof interruptedText - 1);
}

bool listen() {
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0;
}
#endif

} // namespace

int main() {
    if (!listen()) {
        return 2;
    }
    const char ready[] = "ready\n";
    writeAll(1, ready, sizeof ready - 1);
    char buffer[4096];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
    }
    return 0;
}
