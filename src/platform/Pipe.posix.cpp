/*
 * Does pipe I/O straight on descriptors: a write puts bytes into the pipe at once or takes none,
 * so nothing is queued and cancelWrite has nothing to undo. An end waits in its calls until
 * makePrivate sets it not to; from then on a full or empty pipe gives wouldBlock, and waitForIo is
 * the place to wait before trying again.
 */
#include "Pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

Status lastStatus() {
    return {errno};
}

// Reads errno, so it must come right after the system call, with nothing between that could change
// it.
IoResult resultOf(ssize_t count) {
    if (count >= 0) {
        return {static_cast<std::size_t>(count), false, {}};
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return {0, true, {}};
    }
    return {0, false, lastStatus()};
}

Status neverWait(Handle pipeEnd) {
    const int flags = ::fcntl(pipeEnd, F_GETFL);
    // The flags are read first and one bit is added, so that the others, such as the access mode,
    // stay as they were.
    if (flags == -1 || ::fcntl(pipeEnd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return lastStatus();
    }
    return {};
}

} // namespace

IoResult readSome(Handle handle, char* buffer, std::size_t size) {
    ssize_t count;
    // A signal that arrives before any byte was read is no failure: the read is simply made again.
    do {
        count = ::read(handle, buffer, size);
    } while (count < 0 && errno == EINTR);
    return resultOf(count);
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

std::optional<std::size_t> unreadBytes(Handle readEnd) {
    int count = 0;
    if (::ioctl(readEnd, FIONREAD, &count) != 0 || count < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(count);
}

// A descriptor can be used without waiting by itself: no worker is needed.
struct PipeEnd::Worker {};

PipeEnd::PipeEnd() = default;

// Defined here, where Worker is complete, because unique_ptr needs that to delete it. The status
// of an end that is already closed or moved from is dropped.
PipeEnd::~PipeEnd() {
    static_cast<void>(close());
}

PipeEnd::PipeEnd(PipeEnd&& other) noexcept = default;

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept = default;

Status PipeEnd::create(PipeEnd& readEnd, PipeEnd& writeEnd) {
    int ends[2];
    if (::pipe2(ends, 0) != 0) {
        return lastStatus();
    }
    // Assigning releases a handle that the end held before; this comes after pipe2 has succeeded,
    // so a failure leaves both ends untouched.
    readEnd.handle = OwnedHandle(ends[0]);
    writeEnd.handle = OwnedHandle(ends[1]);
    return {};
}

Status PipeEnd::makePrivate() {
    if (const Status status = makeNotInheritable(native()); !status) {
        return status;
    }
    return neverWait(native());
}

IoResult PipeEnd::read(std::span<char> buffer) {
    return readSome(native(), buffer.data(), buffer.size());
}

IoResult PipeEnd::write(std::span<const char> bytes) {
    // Nothing is ever left on its way: there is nothing to ask the system about.
    if (bytes.empty()) {
        return {};
    }
    ssize_t count;
    do {
        count = ::write(native(), bytes.data(), bytes.size());
    } while (count < 0 && errno == EINTR);
    return resultOf(count);
}

std::size_t PipeEnd::onItsWay() const {
    return 0;
}

// A write either puts its bytes into the pipe or takes none.
PipeEnd::Unsent PipeEnd::cancelWrite() {
    return {};
}

Handle PipeEnd::arrivals() const {
    return native();
}

std::optional<std::size_t> PipeEnd::unreadBytes() const {
    return platform::unreadBytes(native());
}

Status PipeEnd::close() {
    return handle.close();
}

Readiness waitForIo(PipeEnd* writeEnd, PipeEnd* readEnd, std::chrono::milliseconds timeout) {
    // A negative descriptor is ignored by poll, which is just what a closed end needs.
    pollfd fds[2] = {{writeEnd != nullptr ? writeEnd->native() : noHandle, POLLOUT, 0},
                     {readEnd != nullptr ? readEnd->native() : noHandle, POLLIN, 0}};
    // A fixed deadline keeps signals from stretching the wait: with a timeout of 50 ms and a
    // signal after 20, the next poll gets about 30. Time that has run out becomes 0, a look
    // without waiting, since a negative value would make poll wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    // Any event counts, also POLLHUP and POLLERR, so that the caller goes on to the read or write
    // that tells the end or the failure. After a timeout both are false.
    return {fds[0].revents != 0, fds[1].revents != 0};
}

} // namespace platform
