#include "Pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>
#include <windows.h>

// An anonymous pipe cannot be written with a timeout, and PIPE_NOWAIT is no way out: Wine
// writes all or nothing in that mode, unlike Windows. So a private write end has a writer thread
// of its own that does the blocking WriteFile, and the owner waits for it only as long as it
// likes. A write that has to give up is cancelled with CancelSynchronousIo; closing the handle
// would not interrupt it, and would even wait for it.

namespace platform {

namespace {

Status lastStatus() {
    return {static_cast<int>(::GetLastError())};
}

bool endOfData(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

IoResult readResult(BOOL ok, DWORD count) {
    if (ok != 0) {
        return {count, false, {}};
    }
    const DWORD error = ::GetLastError();
    return endOfData(error) ? IoResult{} : IoResult{0, false, {static_cast<int>(error)}};
}

// The most one write of the thread takes: a small piece is taken by the pipe as soon as the
// child frees that much room, so that a slowly reading child still shows progress.
constexpr std::size_t pieceSize = 4096;

// How long cancelling a write may take before it is given up as one that cannot be cancelled.
constexpr std::chrono::milliseconds cancelDeadline{1000};

// What the owner of a write end and its writer thread share. The owner hands a piece over by
// `start` and touches nothing of it until `done`; while a piece is on its way, the writer thread
// is the only one that uses the pipe. The thread holds the state too, so that a write that could
// not be cancelled can be left to it: it then closes the pipe once the write has ended.
struct WriterState {
    HANDLE pipe = nullptr;
    bool ownsPipe = false;
    HANDLE start = ::CreateEventA(nullptr, FALSE, FALSE, nullptr); // a piece is ready
    HANDLE done = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);    // no piece on its way
    std::atomic<bool> quit{false};
    char piece[pieceSize];
    DWORD length = 0;
    DWORD written = 0;
    DWORD error = 0;

    ~WriterState() {
        for (HANDLE owned : {start, done, ownsPipe ? pipe : nullptr}) {
            if (owned != nullptr) {
                ::CloseHandle(owned);
            }
        }
    }
};

DWORD WINAPI writeLoop(void* parameter) {
    const std::shared_ptr<WriterState> state =
        std::move(*static_cast<std::shared_ptr<WriterState>*>(parameter));
    delete static_cast<std::shared_ptr<WriterState>*>(parameter);
    while (::WaitForSingleObject(state->start, INFINITE) == WAIT_OBJECT_0 && !state->quit) {
        DWORD count = 0;
        const BOOL ok = ::WriteFile(state->pipe, state->piece, state->length, &count, nullptr);
        state->error = ok != 0 ? 0 : ::GetLastError();
        state->written = count;
        ::SetEvent(state->done);
    }
    return 0;
}

} // namespace

// A private end: on a write end, the writer thread once it has been written.
struct PipeEnd::Worker {
    std::shared_ptr<WriterState> writer;
    HANDLE thread = nullptr;
    bool onItsWay = false;
    std::size_t unsent = 0; // bytes of ended pieces that did not reach the pipe

    ~Worker() { stopThread(); }

    Status startThread(HANDLE pipe) {
        writer = std::make_shared<WriterState>();
        writer->pipe = pipe;
        if (writer->start == nullptr || writer->done == nullptr) {
            return lastStatus();
        }
        auto* handedOver = new std::shared_ptr<WriterState>(writer);
        thread = ::CreateThread(nullptr, 0, &writeLoop, handedOver, 0, nullptr);
        if (thread == nullptr) {
            const Status status = lastStatus();
            delete handedOver;
            return status;
        }
        return {};
    }

    // The thread waits for a piece, or is left with one it could not be stopped from writing:
    // told to quit, it ends as soon as it is free.
    void stopThread() {
        if (thread == nullptr) {
            return;
        }
        writer->quit = true;
        ::SetEvent(writer->start);
        if (!onItsWay) {
            ::WaitForSingleObject(thread, INFINITE);
        }
        ::CloseHandle(thread);
        thread = nullptr;
    }

    IoResult write(HANDLE pipe, std::span<const char> bytes) {
        if (thread == nullptr) {
            if (bytes.empty()) {
                return {};
            }
            if (const Status status = startThread(pipe); !status) {
                return {0, false, status};
            }
        }
        if (onItsWay) {
            if (::WaitForSingleObject(writer->done, 0) != WAIT_OBJECT_0) {
                return {0, true, {}};
            }
            onItsWay = false;
            if (writer->error != 0) {
                unsent += writer->length - writer->written;
                return {0, false, {static_cast<int>(writer->error)}};
            }
        }
        if (bytes.empty()) {
            return {};
        }
        writer->length = static_cast<DWORD>(std::min(bytes.size(), pieceSize));
        std::memcpy(writer->piece, bytes.data(), writer->length);
        ::ResetEvent(writer->done);
        onItsWay = true;
        ::SetEvent(writer->start);
        return {writer->length, false, {}};
    }

    // Cancels the piece on its way, if any, within cancelDeadline.
    Status settle() {
        if (!onItsWay) {
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + cancelDeadline;
        while (::WaitForSingleObject(writer->done, 0) != WAIT_OBJECT_0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {WAIT_TIMEOUT};
            }
            if (::CancelSynchronousIo(thread) != 0) {
                ::WaitForSingleObject(writer->done, static_cast<DWORD>(left.count()));
                continue;
            }
            // ERROR_NOT_FOUND: the thread is not inside WriteFile yet, or no more.
            if (const DWORD error = ::GetLastError(); error != ERROR_NOT_FOUND) {
                return {static_cast<int>(error)};
            }
            ::WaitForSingleObject(writer->done, 1);
        }
        onItsWay = false;
        unsent += writer->length - writer->written;
        return {};
    }

    Unsent cancel() {
        if (const Status status = settle(); !status) {
            return {unsent + writer->length, status};
        }
        return {std::exchange(unsent, 0), {}};
    }

    bool busy() const {
        return onItsWay && ::WaitForSingleObject(writer->done, 0) != WAIT_OBJECT_0;
    }
};

IoResult readSome(Handle handle, char* buffer, std::size_t size) {
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    const BOOL ok = ::ReadFile(handle, buffer, wanted, &count, nullptr);
    return readResult(ok, count);
}

Status makeNotInheritable(Handle handle) {
    if (handle == noHandle) {
        return {ERROR_INVALID_HANDLE};
    }
    if (::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) == 0) {
        return lastStatus();
    }
    return {};
}

std::optional<std::size_t> unreadBytes(Handle readEnd) {
    DWORD waiting = 0;
    if (readEnd == noHandle ||
        ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
        return std::nullopt;
    }
    return waiting;
}

PipeEnd::PipeEnd() = default;

PipeEnd::~PipeEnd() {
    static_cast<void>(close());
}

PipeEnd::PipeEnd(PipeEnd&& other) noexcept
    : handle(std::exchange(other.handle, noHandle)), worker(std::move(other.worker)) {}

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        handle = std::exchange(other.handle, noHandle);
        worker = std::move(other.worker);
    }
    return *this;
}

Status PipeEnd::create(PipeEnd& readEnd, PipeEnd& writeEnd) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (::CreatePipe(&readHandle, &writeHandle, &inherited, 0) == 0) {
        return lastStatus();
    }
    static_cast<void>(readEnd.close());
    static_cast<void>(writeEnd.close());
    readEnd.handle = readHandle;
    writeEnd.handle = writeHandle;
    return {};
}

Status PipeEnd::makePrivate() {
    if (const Status status = makeNotInheritable(handle); !status) {
        return status;
    }
    if (!worker) {
        worker = std::make_unique<Worker>();
    }
    return {};
}

IoResult PipeEnd::read(std::span<char> buffer) {
    if (!isOpen()) {
        return {0, false, {ERROR_INVALID_HANDLE}};
    }
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (worker) {
        // A read takes only what is there: look first.
        DWORD waiting = 0;
        if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
            return readResult(FALSE, 0);
        }
        if (waiting == 0) {
            return {0, true, {}};
        }
        wanted = std::min(wanted, waiting);
    }
    DWORD count = 0;
    const BOOL ok = ::ReadFile(handle, buffer.data(), wanted, &count, nullptr);
    return readResult(ok, count);
}

IoResult PipeEnd::write(std::span<const char> bytes) {
    if (!isOpen()) {
        return {0, false, {ERROR_INVALID_HANDLE}};
    }
    if (worker) {
        return worker->write(handle, bytes);
    }
    DWORD count = 0;
    const DWORD length = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (length > 0 && ::WriteFile(handle, bytes.data(), length, &count, nullptr) == 0) {
        return {0, false, lastStatus()};
    }
    return {count, false, {}};
}

PipeEnd::Unsent PipeEnd::cancelWrite() {
    return worker && worker->writer ? worker->cancel() : Unsent{};
}

std::optional<std::size_t> PipeEnd::unreadBytes() const {
    return platform::unreadBytes(handle);
}

Status PipeEnd::close() {
    if (!isOpen()) {
        return {ERROR_INVALID_HANDLE};
    }
    const HANDLE pipe = std::exchange(handle, noHandle);
    if (worker && worker->writer) {
        if (const Status status = worker->settle(); !status) {
            // The writer thread keeps the pipe until its write has ended: closing it now would
            // wait for that write.
            worker->writer->ownsPipe = true;
            worker.reset();
            return status;
        }
    }
    worker.reset();
    return closeHandle(pipe);
}

Readiness waitForIo(const PipeEnd* writeEnd, const PipeEnd* readEnd,
                    std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const bool writing = writeEnd != nullptr && writeEnd->isOpen();
    const bool reading = readEnd != nullptr && readEnd->isOpen();
    for (;;) {
        Readiness ready;
        ready.writable = writing && !(writeEnd->worker && writeEnd->worker->busy());
        if (reading) {
            // A pipe that cannot be looked at any more would end a read at once.
            const std::optional<std::size_t> waiting = readEnd->unreadBytes();
            ready.readable = !waiting || *waiting > 0;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (ready.writable || ready.readable || left.count() <= 0) {
            return ready;
        }
        // No event tells of bytes in an anonymous pipe: look again every millisecond, or as
        // soon as the write on its way has ended.
        if (writing) {
            ::WaitForSingleObject(writeEnd->worker->writer->done,
                                  reading ? 1 : static_cast<DWORD>(left.count()));
        } else {
            ::Sleep(1);
        }
    }
}

} // namespace platform
