// Answers Ctrl+C as an interactive interpreter does: SIGINT makes it write "interrupted" and a
// line feed, and it goes on. It echoes each line of its input until its input ends.
#include "../../support/ChildIo.h"

#include <csignal>
#include <unistd.h>

namespace {

void interrupted(int) {
    const char text[] = "interrupted\n";
    // write is safe in a signal handler; what it returns changes nothing here.
    [[maybe_unused]] const ssize_t written = ::write(1, text, sizeof text - 1);
}

} // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = interrupted;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0) {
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
