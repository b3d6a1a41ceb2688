#include "Pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

Status lastStatus() {
    return {errno};
}

} // namespace

Status createPipe(Handle& readEnd, Handle& writeEnd) {
    int ends[2];
    if (::pipe2(ends, 0) != 0) {
        return lastStatus();
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return {};
}

Status makeNotInheritable(Handle handle) {
    if (handle < 0) {
        return {EBADF};
    }
    const int flags = ::fcntl(handle, F_GETFD);
    if (flags == -1 || ::fcntl(handle, F_SETFD, flags | FD_CLOEXEC) != 0) {
        return lastStatus();
    }
    return {};
}

Status neverWait(Handle pipeEnd) {
    if (pipeEnd < 0) {
        return {EBADF};
    }
    const int flags = ::fcntl(pipeEnd, F_GETFL);
    if (flags == -1 || ::fcntl(pipeEnd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return lastStatus();
    }
    return {};
}

namespace {

IoResult resultOf(ssize_t count) {
    if (count >= 0) {
        return {static_cast<std::size_t>(count), false, false};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return {0, true, false};
    }
    return {0, false, true};
}

} // namespace

IoResult readSome(Handle handle, char* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(handle, buffer, size);
    } while (count < 0 && errno == EINTR);
    return resultOf(count);
}

IoResult writeSome(Handle pipeEnd, const char* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::write(pipeEnd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return resultOf(count);
}

// A write either takes its bytes or reports that it cannot: none is ever left on its way.
std::size_t settleWrite(Handle) {
    return 0;
}

std::optional<std::size_t> unreadBytes(Handle readEnd) {
    int count = 0;
    if (::ioctl(readEnd, FIONREAD, &count) != 0 || count < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(count);
}

Readiness waitForIo(Handle writeEnd, Handle readEnd, std::chrono::milliseconds timeout) {
    // A negative descriptor is ignored by poll, which is just what noHandle needs.
    pollfd fds[2] = {{writeEnd, POLLOUT, 0}, {readEnd, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    return {fds[0].revents != 0, fds[1].revents != 0};
}

} // namespace platform
