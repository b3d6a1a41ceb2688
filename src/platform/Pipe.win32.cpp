#include "Pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>
#include <windows.h>

// An anonymous pipe knows neither timeouts nor events, and PIPE_NOWAIT is no way out: Wine
// writes all or nothing in that mode, unlike Windows. So an end that is written or waited for
// has a thread of its own that makes the one call that waits, and tells by an event when it has
// ended: a piece's WriteFile on a write end, a ReadFile of no bytes on a read end, which returns
// as soon as the pipe holds data or has lost its writer. The owner waits for that event only as
// long as it likes, and never for a timer tick. A call that has to give up is cancelled with
// CancelSynchronousIo; closing the handle would not interrupt it, and would even wait for it.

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

// How long cancelling a call may take before it is given up as one that cannot be cancelled.
constexpr std::chrono::milliseconds cancelDeadline{1000};

// What the owner of an end and its thread share. The owner hands a call over by `start` and
// touches neither the pipe nor the piece until `done`. Windows lets one synchronous call at a
// time use a pipe handle: while the thread's call waits, a call of the owner's on the same
// handle would wait behind it. The thread holds the state too, so that a call that could not be
// cancelled can be left to it: it then closes the pipe once the call has ended.
struct ThreadState {
    HANDLE pipe = nullptr;
    bool reads = false; // a read end, whose thread waits for data
    bool ownsPipe = false;
    HANDLE start = ::CreateEventA(nullptr, FALSE, FALSE, nullptr); // a call is to be made
    HANDLE done = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);    // no call on its way
    std::atomic<bool> quit{false};
    char piece[pieceSize];
    DWORD length = 0;
    DWORD written = 0;
    DWORD error = 0;

    ~ThreadState() {
        for (HANDLE owned : {start, done, ownsPipe ? pipe : nullptr}) {
            if (owned != nullptr) {
                ::CloseHandle(owned);
            }
        }
    }
};

DWORD WINAPI callLoop(void* parameter) {
    auto* handedOver = static_cast<std::shared_ptr<ThreadState>*>(parameter);
    const std::shared_ptr<ThreadState> state = std::move(*handedOver);
    delete handedOver;
    while (::WaitForSingleObject(state->start, INFINITE) == WAIT_OBJECT_0 && !state->quit) {
        DWORD count = 0;
        const BOOL ok =
            state->reads ? ::ReadFile(state->pipe, state->piece, 0, &count, nullptr)
                         : ::WriteFile(state->pipe, state->piece, state->length, &count, nullptr);
        state->error = ok != 0 ? 0 : ::GetLastError();
        state->written = count;
        ::SetEvent(state->done);
    }
    return 0;
}

} // namespace

// What an end needs beyond its handle: whether it never waits, and its thread once it has one.
struct PipeEnd::Worker {
    bool neverWaits = false;
    std::shared_ptr<ThreadState> state;
    HANDLE thread = nullptr;
    bool handedOver = false; // a call was handed to the thread and its outcome not yet taken
    std::size_t unsent = 0;  // bytes of written pieces that did not reach the pipe

    ~Worker() { stopThread(); }

    Status startThread(HANDLE pipe, bool reads) {
        if (thread != nullptr) {
            return {};
        }
        state = std::make_shared<ThreadState>();
        state->pipe = pipe;
        state->reads = reads;
        if (state->start == nullptr || state->done == nullptr) {
            return lastStatus();
        }
        auto* handed = new std::shared_ptr<ThreadState>(state);
        thread = ::CreateThread(nullptr, 0, &callLoop, handed, 0, nullptr);
        if (thread == nullptr) {
            const Status status = lastStatus();
            delete handed;
            return status;
        }
        return {};
    }

    // The thread ends once it is free; a call that could not be cancelled is left to it.
    void stopThread() {
        if (thread == nullptr) {
            return;
        }
        state->quit = true;
        ::SetEvent(state->start);
        if (!busy()) {
            ::WaitForSingleObject(thread, INFINITE);
        }
        ::CloseHandle(thread);
        thread = nullptr;
    }

    // A call is on its way and has not ended.
    bool busy() const {
        return handedOver && ::WaitForSingleObject(state->done, 0) != WAIT_OBJECT_0;
    }

    void handOver() {
        ::ResetEvent(state->done);
        handedOver = true;
        ::SetEvent(state->start);
    }

    IoResult write(HANDLE pipe, std::span<const char> bytes) {
        if (busy()) {
            return {0, true, {}};
        }
        if (handedOver) {
            handedOver = false;
            if (state->error != 0) {
                unsent += state->length - state->written;
                return {0, false, {static_cast<int>(state->error)}};
            }
        }
        if (bytes.empty()) {
            return {};
        }
        if (const Status started = startThread(pipe, false); !started) {
            return {0, false, started};
        }
        state->length = static_cast<DWORD>(std::min(bytes.size(), pieceSize));
        std::memcpy(state->piece, bytes.data(), state->length);
        handOver();
        return {state->length, false, {}};
    }

    // Has the thread wait for data in the pipe, unless it does already.
    Status watch(HANDLE pipe) {
        if (busy()) {
            return {};
        }
        if (const Status started = startThread(pipe, true); !started) {
            return started;
        }
        handOver();
        return {};
    }

    // Cancels the call on its way, if any, within cancelDeadline.
    Status settle() {
        if (!handedOver) {
            return {};
        }
        const auto deadline = std::chrono::steady_clock::now() + cancelDeadline;
        while (::WaitForSingleObject(state->done, 0) != WAIT_OBJECT_0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {WAIT_TIMEOUT};
            }
            if (::CancelSynchronousIo(thread) != 0) {
                ::WaitForSingleObject(state->done, static_cast<DWORD>(left.count()));
                continue;
            }
            // ERROR_NOT_FOUND: the thread is not inside its call yet, or no more.
            if (const DWORD error = ::GetLastError(); error != ERROR_NOT_FOUND) {
                return {static_cast<int>(error)};
            }
            ::WaitForSingleObject(state->done, 1);
        }
        handedOver = false;
        if (!state->reads) {
            unsent += state->length - state->written;
        }
        return {};
    }

    Unsent cancel() {
        if (const Status status = settle(); !status) {
            return {unsent + state->length, status};
        }
        return {std::exchange(unsent, 0), {}};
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
    worker->neverWaits = true;
    return {};
}

IoResult PipeEnd::read(std::span<char> buffer) {
    if (!isOpen()) {
        return {0, false, {ERROR_INVALID_HANDLE}};
    }
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (worker && worker->neverWaits) {
        // While the thread still waits for data, the pipe is empty, and touching it would wait.
        if (worker->busy()) {
            return {0, true, {}};
        }
        worker->handedOver = false;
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
    if (worker && worker->neverWaits) {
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
    return worker && worker->state && !worker->state->reads ? worker->cancel() : Unsent{};
}

std::optional<std::size_t> PipeEnd::unreadBytes() const {
    // The thread waits for data only in an empty pipe, which cannot be looked at meanwhile.
    if (worker && worker->busy()) {
        return 0;
    }
    return platform::unreadBytes(handle);
}

Status PipeEnd::close() {
    if (!isOpen()) {
        return {ERROR_INVALID_HANDLE};
    }
    const HANDLE pipe = std::exchange(handle, noHandle);
    if (worker) {
        if (const Status status = worker->settle(); !status) {
            // The thread keeps the pipe until its call has ended: closing it now would wait.
            worker->state->ownsPipe = true;
            worker.reset();
            return status;
        }
        worker.reset();
    }
    return closeHandle(pipe);
}

namespace {

// What a look at a read end finds without waiting: data, or a read that would end at once.
bool readableNow(HANDLE pipe) {
    DWORD waiting = 0;
    return ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) == 0 || waiting > 0;
}

} // namespace

Readiness waitForIo(PipeEnd* writeEnd, PipeEnd* readEnd, std::chrono::milliseconds timeout) {
    const bool writing = writeEnd != nullptr && writeEnd->isOpen();
    const bool reading = readEnd != nullptr && readEnd->isOpen();
    HANDLE events[2];
    DWORD count = 0;
    Readiness ready;
    if (writing) {
        const PipeEnd::Worker* writer = writeEnd->worker.get();
        ready.writable = writer == nullptr || !writer->busy();
        if (!ready.writable) {
            events[count++] = writer->state->done;
        }
    }
    if (reading) {
        if (!readEnd->worker) {
            readEnd->worker = std::make_unique<PipeEnd::Worker>();
        }
        PipeEnd::Worker& reader = *readEnd->worker;
        ready.readable = !reader.busy() && readableNow(readEnd->handle);
        if (!ready.readable && !ready.writable && timeout.count() > 0) {
            if (!reader.watch(readEnd->handle)) {
                ready.readable = true; // a read would fail at once
            } else {
                events[count++] = reader.state->done;
            }
        }
    }
    if (ready.writable || ready.readable || count == 0 || timeout.count() <= 0) {
        return ready;
    }
    ::WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(timeout.count()));
    if (writing) {
        ready.writable = !writeEnd->worker->busy();
    }
    if (reading) {
        // The thread's read has ended: the pipe holds data or has reached its end.
        ready.readable = !readEnd->worker->busy();
    }
    return ready;
}

} // namespace platform
