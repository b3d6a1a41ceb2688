#include "Pipe.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <windows.h>

// An anonymous pipe knows neither timeouts nor events, and PIPE_NOWAIT is no way out: Wine
// writes all or nothing in that mode, unlike Windows. So an end that is written or waited for
// has a thread of its own that makes the calls that wait, and tells by an event when it is done:
// on a write end the WriteFile calls that empty a buffer the owner fills, on a read end a
// ReadFile of no bytes, which returns as soon as the pipe holds data or has lost its writer. The
// owner waits for that event only as long as it likes, and never for a timer tick. A call that
// has to give up is cancelled with CancelSynchronousIo; closing the handle would not interrupt
// it, and would even wait for it.
//
// Windows lets one synchronous call at a time use a pipe handle: while the thread's call waits,
// a call of the owner's on the same handle would wait behind it. So the owner touches the handle
// only while its thread is idle.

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

// The most one WriteFile of the thread takes: a small piece is taken by the pipe as soon as the
// child frees that much room, so that what reached the pipe is known to the byte when a write
// is cancelled.
constexpr std::size_t pieceSize = 4096;

// The buffer of a write end: the owner fills it while the thread empties it, so that a transfer
// costs the owner a wait only once per buffer.
constexpr std::size_t bufferSize = 16 * pieceSize;

// How long cancelling a call may take before it is given up as one that cannot be cancelled.
constexpr std::chrono::milliseconds cancelDeadline{1000};

// What the owner of an end and its thread share. The thread holds it too, so that a call that
// could not be cancelled can be left to it: it then closes the pipe once the call has ended.
struct ThreadState {
    HANDLE pipe = nullptr;
    bool reads = false; // a read end: the thread waits for data
    std::atomic<bool> ownsPipe{false};
    HANDLE start = ::CreateEventA(nullptr, FALSE, FALSE, nullptr); // there may be work
    HANDLE idle = ::CreateEventA(nullptr, TRUE, TRUE, nullptr);    // the thread sleeps

    std::mutex mutex; // guards what follows, but for the bytes of the buffer
    bool quit = false;
    bool cancelling = false;  // the owner cancels: no further call
    bool watchWanted = false; // a read end's thread is to wait for data
    bool inCall = false;
    bool sleeping = false;
    // A write end's buffer, as running counts: the owner adds at `tail`, the thread writes from
    // `head`. The bytes between them have not reached the pipe yet.
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    DWORD error = 0; // why the latest call failed, 0 when it did not
    char buffer[bufferSize];

    ~ThreadState() {
        for (HANDLE owned : {start, idle, ownsPipe ? pipe : nullptr}) {
            if (owned != nullptr) {
                ::CloseHandle(owned);
            }
        }
    }

    // With `mutex` held.
    bool hasWork() const {
        if (quit || cancelling || error != 0) {
            return false;
        }
        return reads ? watchWanted : head != tail;
    }
    bool idleNow() const { return !inCall && !hasWork(); }
};

DWORD WINAPI workLoop(void* parameter) {
    auto* handedOver = static_cast<std::shared_ptr<ThreadState>*>(parameter);
    const std::shared_ptr<ThreadState> state = std::move(*handedOver);
    delete handedOver;
    ThreadState& s = *state;
    bool idleSignalled = true;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!s.hasWork()) {
            if (s.quit) {
                return 0;
            }
            s.sleeping = true;
            lock.unlock();
            if (!idleSignalled) {
                ::SetEvent(s.idle);
                idleSignalled = true;
            }
            ::WaitForSingleObject(s.start, INFINITE);
            lock.lock();
            s.sleeping = false;
            continue;
        }
        s.inCall = true;
        const std::uint64_t from = s.head;
        const std::size_t offset = from % bufferSize;
        const DWORD length = s.reads ? 0
                                     : static_cast<DWORD>(std::min<std::uint64_t>(
                                           {s.tail - from, pieceSize, bufferSize - offset}));
        s.watchWanted = false;
        lock.unlock();
        if (idleSignalled) {
            ::ResetEvent(s.idle);
            idleSignalled = false;
        }
        // A read of no bytes returns once the pipe holds data or has lost its writer.
        DWORD count = 0;
        const BOOL ok = s.reads ? ::ReadFile(s.pipe, s.buffer, 0, &count, nullptr)
                                : ::WriteFile(s.pipe, s.buffer + offset, length, &count, nullptr);
        const DWORD error = ok != 0 ? 0 : ::GetLastError();
        lock.lock();
        s.inCall = false;
        if (!s.reads) {
            s.head = from + count;
        }
        s.error = error;
    }
}

} // namespace

// What an end needs beyond its handle: whether it never waits, its thread once it has one, and
// on a read end what the pipe was seen to hold.
struct PipeEnd::Worker {
    bool neverWaits = false;
    std::shared_ptr<ThreadState> state;
    HANDLE thread = nullptr;
    std::size_t known = 0;  // bytes that the pipe holds for certain: the latest look, less reads
    std::size_t unsent = 0; // bytes taken that will not reach the pipe

    ~Worker() { stopThread(); }

    Status startThread(HANDLE pipe, bool reads) {
        if (thread != nullptr) {
            return {};
        }
        state = std::make_shared<ThreadState>();
        state->pipe = pipe;
        state->reads = reads;
        if (state->start == nullptr || state->idle == nullptr) {
            return lastStatus();
        }
        auto* handed = new std::shared_ptr<ThreadState>(state);
        thread = ::CreateThread(nullptr, 0, &workLoop, handed, 0, nullptr);
        if (thread == nullptr) {
            const Status status = lastStatus();
            delete handed;
            return status;
        }
        return {};
    }

    // The thread ends once it is idle; a call that could not be cancelled is left to it.
    void stopThread() {
        if (thread == nullptr) {
            return;
        }
        bool calling = false;
        {
            const std::lock_guard lock(state->mutex);
            state->quit = true;
            calling = state->inCall;
        }
        ::SetEvent(state->start);
        if (!calling) {
            ::WaitForSingleObject(thread, INFINITE);
        }
        ::CloseHandle(thread);
        thread = nullptr;
    }

    // No call on its way and none to come: the owner may use the pipe.
    bool idle() const {
        if (thread == nullptr) {
            return true;
        }
        const std::lock_guard lock(state->mutex);
        return state->idleNow();
    }

    // Whether the thread sleeps and must be told of new work; with `state->mutex` held.
    bool mustWake() const { return state->sleeping; }

    // The idle event is reset first, so that a wait that begins now waits for the new work.
    void wakeThread() {
        ::ResetEvent(state->idle);
        ::SetEvent(state->start);
    }

    IoResult write(HANDLE pipe, std::span<const char> bytes) {
        if (thread == nullptr && bytes.empty()) {
            return {};
        }
        if (const Status started = startThread(pipe, false); !started) {
            return {0, false, started};
        }
        std::unique_lock lock(state->mutex);
        if (state->error != 0) {
            // The pipe failed: what the buffer holds will never go.
            unsent += static_cast<std::size_t>(state->tail - state->head);
            state->head = state->tail;
            return {0, false, {static_cast<int>(state->error)}};
        }
        const std::uint64_t tail = state->tail;
        const std::size_t room = bufferSize - static_cast<std::size_t>(tail - state->head);
        const std::size_t taken = std::min(room, bytes.size());
        if (taken == 0) {
            return {0, bytes.empty() ? tail != state->head : true, {}};
        }
        lock.unlock();
        // The thread reads only the bytes before `tail`.
        const std::size_t offset = tail % bufferSize;
        const std::size_t first = std::min(taken, bufferSize - offset);
        std::memcpy(state->buffer + offset, bytes.data(), first);
        std::memcpy(state->buffer, bytes.data() + first, taken - first);
        lock.lock();
        state->tail = tail + taken;
        const bool wake = mustWake();
        lock.unlock();
        if (wake) {
            wakeThread();
        }
        return {taken, false, {}};
    }

    // Has the thread wait for data in the pipe, unless it does already.
    Status watch(HANDLE pipe) {
        if (const Status started = startThread(pipe, true); !started) {
            return started;
        }
        std::unique_lock lock(state->mutex);
        if (state->inCall || state->watchWanted) {
            return {};
        }
        state->error = 0;
        state->watchWanted = true;
        const bool wake = mustWake();
        lock.unlock();
        if (wake) {
            wakeThread();
        }
        return {};
    }

    // Stops the thread's calls within cancelDeadline: what a write end's buffer still held
    // counts as unsent.
    Status settle() {
        if (thread == nullptr) {
            return {};
        }
        {
            const std::lock_guard lock(state->mutex);
            state->cancelling = true;
        }
        const auto deadline = std::chrono::steady_clock::now() + cancelDeadline;
        while (inCall()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {WAIT_TIMEOUT};
            }
            if (::CancelSynchronousIo(thread) != 0) {
                ::WaitForSingleObject(state->idle, static_cast<DWORD>(left.count()));
                continue;
            }
            // ERROR_NOT_FOUND: the thread is just before or after its call.
            if (const DWORD error = ::GetLastError(); error != ERROR_NOT_FOUND) {
                return {static_cast<int>(error)};
            }
            ::WaitForSingleObject(state->idle, 1);
        }
        const std::lock_guard lock(state->mutex);
        state->cancelling = false;
        state->watchWanted = false;
        if (state->error == ERROR_OPERATION_ABORTED) {
            state->error = 0;
        }
        unsent += static_cast<std::size_t>(state->tail - state->head);
        state->head = state->tail;
        return {};
    }

    bool inCall() const {
        const std::lock_guard lock(state->mutex);
        return state->inCall;
    }

    Unsent cancel() {
        if (const Status status = settle(); !status) {
            const std::lock_guard lock(state->mutex);
            return {unsent + static_cast<std::size_t>(state->tail - state->head), status};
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
        // While the thread still waits for data, the pipe is empty.
        if (!worker->idle()) {
            return {0, true, {}};
        }
        // A read takes only what is there: look first, unless an earlier look told already.
        if (worker->known == 0) {
            DWORD waiting = 0;
            if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
                return readResult(FALSE, 0);
            }
            if (waiting == 0) {
                return {0, true, {}};
            }
            worker->known = waiting;
        }
        wanted = static_cast<DWORD>(std::min<std::size_t>(wanted, worker->known));
    }
    DWORD count = 0;
    const BOOL ok = ::ReadFile(handle, buffer.data(), wanted, &count, nullptr);
    if (worker) {
        worker->known -= std::min<std::size_t>(worker->known, count);
    }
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

std::size_t PipeEnd::onItsWay() const {
    if (!worker || worker->thread == nullptr) {
        return 0;
    }
    const std::lock_guard lock(worker->state->mutex);
    return static_cast<std::size_t>(worker->state->tail - worker->state->head);
}

PipeEnd::Unsent PipeEnd::cancelWrite() {
    return worker && worker->thread != nullptr && !worker->state->reads ? worker->cancel()
                                                                        : Unsent{};
}

std::optional<std::size_t> PipeEnd::unreadBytes() const {
    // The thread waits for data only in an empty pipe, which cannot be looked at meanwhile.
    if (worker && !worker->idle()) {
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
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const bool writing = writeEnd != nullptr && writeEnd->isOpen();
    const bool reading = readEnd != nullptr && readEnd->isOpen();
    if (reading && !readEnd->worker) {
        readEnd->worker = std::make_unique<PipeEnd::Worker>();
    }
    for (bool looked = false;; looked = true) {
        HANDLE events[2];
        DWORD count = 0;
        Readiness ready;
        // Writable once everything taken has gone, or once the pipe has failed.
        if (writing) {
            const PipeEnd::Worker* writer = writeEnd->worker.get();
            ready.writable = writer == nullptr || writer->idle();
            if (!ready.writable) {
                events[count++] = writer->state->idle;
            }
        }
        if (reading) {
            PipeEnd::Worker& reader = *readEnd->worker;
            // Once the thread's read has ended, the pipe holds data or has reached its end; the
            // first look asks the pipe itself.
            ready.readable =
                reader.idle() && (looked || reader.known > 0 || readableNow(readEnd->handle));
            if (!ready.readable && !ready.writable && timeout.count() > 0) {
                if (!reader.watch(readEnd->handle)) {
                    ready.readable = true; // a read would fail at once
                } else {
                    events[count++] = reader.state->idle;
                }
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (ready.writable || ready.readable || count == 0 || left.count() <= 0) {
            return ready;
        }
        ::WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(left.count()));
    }
}

} // namespace platform
