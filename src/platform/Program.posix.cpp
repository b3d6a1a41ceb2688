#include "Program.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The handler only writes a byte here; whoever watches the read end does the rest.
int requestPipe[2] = {-1, -1};

void onEndRequest(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(requestPipe[1], &byte, 1);
}

} // namespace

void ignoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

EndRequests watchEndRequests() {
    if (requestPipe[0] != -1) {
        return {requestPipe[0], {}};
    }
    // Non-blocking, so that neither a flood of signals nor an emptying read can wait.
    if (::pipe2(requestPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int cause = errno;
        requestPipe[0] = requestPipe[1] = -1;
        return {noHandle, {cause}};
    }
    struct sigaction action {};
    action.sa_handler = onEndRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        // The pipe stays: a signal that was caught before may still write to it.
        if (::sigaction(signal, &action, nullptr) != 0) {
            return {noHandle, {errno}};
        }
    }
    return {requestPipe[0], {}};
}

} // namespace platform
