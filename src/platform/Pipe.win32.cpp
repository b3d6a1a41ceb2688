#include "Pipe.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <windows.h>

// An anonymous pipe knows neither timeouts nor events, and PIPE_NOWAIT is no way out: Wine
// writes all or nothing in that mode, unlike Windows. So a private end has a thread of its own
// that makes the calls that wait, through a buffer between it and the owner: on a write end the
// thread's WriteFile calls empty the buffer that the owner fills, on a read end its ReadFile
// calls fill the buffer that the owner empties. The thread tells by an event when the owner may
// go on, and the owner waits for that event only as long as it likes, never for a timer tick. A
// call that has to give up is cancelled with CancelSynchronousIo; closing the handle would not
// interrupt it, and would even wait for it.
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

// The buffer of an end: one side fills it while the other empties it, so that a transfer costs
// the owner a wait only once per buffer.
constexpr std::size_t bufferSize = 16 * pieceSize;

// How long cancelling a call may take before it is given up as one that cannot be cancelled.
constexpr std::chrono::milliseconds cancelDeadline{1000};

// An event of the system, reset by hand or on its own once a wait has seen it.
OwnedHandle newEvent(bool manualReset, bool set) {
    return OwnedHandle(::CreateEventA(nullptr, manualReset, set, nullptr));
}

// What the owner of an end and its thread share. The thread holds it too, so that a call that
// could not be cancelled can be left to it: the owner then hands it the pipe, which goes once
// the call has ended and the thread with it.
struct ThreadState {
    HANDLE pipe = nullptr; // the end's, until the owner leaves it in `leftPipe`
    bool reads = false;    // a read end: the thread reads the pipe
    OwnedHandle start = newEvent(false, false);      // there may be work
    OwnedHandle idle = newEvent(true, true);         // the thread sleeps
    OwnedHandle progressed = newEvent(false, false); // what the owner waits for
    OwnedHandle arrived = newEvent(false, false);    // a read end got bytes or its end

    std::mutex mutex; // guards what follows, but for the bytes of the buffer
    bool quit = false;
    bool cancelling = false; // the owner cancels: no further call
    bool ownerWaits = false; // the owner waits for `progressed`
    // A write end's owner waits until no more than this many bytes are on their way, a read
    // end's until at least this many have come.
    std::uint64_t wakeAtOrBelow = 0;
    std::uint64_t wakeAtOrAbove = 1;
    bool inCall = false;
    bool sleeping = false;
    // The buffer, as running counts: bytes are added at `tail` and taken from `head`. On a write
    // end the bytes between them have not reached the pipe yet; on a read end they have come
    // from the pipe and wait for the owner.
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    DWORD error = 0; // why the latest call failed, 0 when it did not
    char buffer[bufferSize];
    OwnedHandle leftPipe; // the pipe of an end whose call could not be cancelled, under `mutex`

    // With `mutex` held.
    bool hasWork() const {
        if (quit || cancelling || error != 0) {
            return false;
        }
        return reads ? tail - head < bufferSize : head != tail;
    }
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
                ::SetEvent(s.idle.native());
                idleSignalled = true;
            }
            ::WaitForSingleObject(s.start.native(), INFINITE);
            lock.lock();
            s.sleeping = false;
            continue;
        }
        s.inCall = true;
        const std::uint64_t from = s.reads ? s.tail : s.head;
        const std::size_t offset = from % bufferSize;
        const DWORD length = static_cast<DWORD>(
            s.reads ? std::min<std::uint64_t>(bufferSize - (s.tail - s.head), bufferSize - offset)
                    : std::min<std::uint64_t>({s.tail - from, pieceSize, bufferSize - offset}));
        lock.unlock();
        if (idleSignalled) {
            ::ResetEvent(s.idle.native());
            idleSignalled = false;
        }
        // A read returns with what the pipe holds once it holds anything, or at its end.
        DWORD count = 0;
        const BOOL ok = s.reads ? ::ReadFile(s.pipe, s.buffer + offset, length, &count, nullptr)
                                : ::WriteFile(s.pipe, s.buffer + offset, length, &count, nullptr);
        const DWORD error = ok != 0 ? 0 : ::GetLastError();
        lock.lock();
        s.inCall = false;
        (s.reads ? s.tail : s.head) = from + count;
        s.error = error;
        // Told only now that a take finds what it tells of: a watcher woken before would find
        // nothing, and its next wakeup could be the one that this set had used up.
        if (s.reads && (count > 0 || error != 0)) {
            ::SetEvent(s.arrived.native());
        }
        const std::uint64_t held = s.tail - s.head;
        if (s.ownerWaits &&
            (s.error != 0 || (s.reads ? held >= s.wakeAtOrAbove : held <= s.wakeAtOrBelow))) {
            s.ownerWaits = false;
            // Told without the lock, which the owner may be waiting for.
            lock.unlock();
            ::SetEvent(s.progressed.native());
            lock.lock();
        }
    }
}

} // namespace

// What an end needs beyond its handle: whether it never waits, and its thread once it has one.
struct PipeEnd::Worker {
    bool readEnd = false;
    bool neverWaits = false;
    std::shared_ptr<ThreadState> state;
    OwnedHandle thread;
    std::size_t unsent = 0;   // bytes taken that will not reach the pipe
    bool drainWanted = false; // the latest write, of no bytes, waits for all to have gone

    ~Worker() { stopThread(); }

    Status startThread(HANDLE pipe, bool reads) {
        if (thread.isOpen()) {
            return {};
        }
        state = std::make_shared<ThreadState>();
        state->pipe = pipe;
        state->reads = reads;
        if (!state->start.isOpen() || !state->idle.isOpen() || !state->progressed.isOpen() ||
            !state->arrived.isOpen()) {
            return lastStatus();
        }
        auto* handed = new std::shared_ptr<ThreadState>(state);
        thread = OwnedHandle(::CreateThread(nullptr, 0, &workLoop, handed, 0, nullptr));
        if (!thread.isOpen()) {
            const Status status = lastStatus();
            delete handed;
            return status;
        }
        return {};
    }

    // The thread ends once it is idle; a call that could not be cancelled is left to it.
    void stopThread() {
        if (!thread.isOpen()) {
            return;
        }
        bool calling = false;
        {
            const std::lock_guard lock(state->mutex);
            state->quit = true;
            calling = state->inCall;
        }
        ::SetEvent(state->start.native());
        if (!calling) {
            ::WaitForSingleObject(thread.native(), INFINITE);
        }
        static_cast<void>(thread.close());
    }

    // Whether the thread sleeps and must be told of new work; with `state->mutex` held.
    bool mustWake() const { return state->sleeping; }

    // The idle event is reset first, so that a wait that begins now waits for the new work.
    void wakeThread() {
        ::ResetEvent(state->idle.native());
        ::SetEvent(state->start.native());
    }

    IoResult write(HANDLE pipe, std::span<const char> bytes) {
        drainWanted = false;
        if (!thread.isOpen() && bytes.empty()) {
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
            drainWanted = bytes.empty() && tail != state->head;
            return {0, bytes.empty() ? drainWanted : true, {}};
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

    // Whether a write would take bytes at once, once half of the buffer is free, or, after a write
    // of no bytes that had to wait, once every byte has gone; otherwise the owner is told by
    // `progressed`.
    bool writable(bool willWait) {
        if (!thread.isOpen()) {
            return true;
        }
        const std::lock_guard lock(state->mutex);
        state->wakeAtOrBelow = drainWanted ? 0 : bufferSize / 2;
        const bool now = state->error != 0 || state->tail - state->head <= state->wakeAtOrBelow;
        state->ownerWaits = willWait && !now;
        return now;
    }

    bool reading() const { return thread.isOpen() && state->reads; }

    // Takes what the buffer holds, at most buffer.size() bytes: wouldBlock while it is empty,
    // the end of the data or a failure once the pipe has told so.
    IoResult take(std::span<char> buffer) {
        std::unique_lock lock(state->mutex);
        const std::uint64_t head = state->head;
        const std::size_t taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(state->tail - head, buffer.size()));
        if (taken == 0) {
            if (state->error == 0 || buffer.empty()) {
                return {0, !buffer.empty(), {}};
            }
            return endOfData(state->error) ? IoResult{}
                                           : IoResult{0, false, {static_cast<int>(state->error)}};
        }
        lock.unlock();
        // The thread adds only after `tail`, and only into room that `head` has freed.
        const std::size_t offset = head % bufferSize;
        const std::size_t first = std::min(taken, bufferSize - offset);
        std::memcpy(buffer.data(), state->buffer + offset, first);
        std::memcpy(buffer.data() + first, state->buffer, taken - first);
        lock.lock();
        state->head = head + taken;
        const bool wake = mustWake();
        lock.unlock();
        if (wake) {
            wakeThread();
        }
        return {taken, false, {}};
    }

    // Whether a read would give something at once; otherwise the owner is told by `progressed`.
    // A writer that waits at the same time is woken only by half a buffer, so that output that
    // trickles in does not wake it for every read.
    bool readable(bool willWait, bool much) {
        const std::lock_guard lock(state->mutex);
        state->wakeAtOrAbove = much ? bufferSize / 2 : 1;
        const std::uint64_t held = state->tail - state->head;
        const bool now = held >= state->wakeAtOrAbove || state->error != 0;
        state->ownerWaits = willWait && !now;
        return now;
    }

    // Stops the thread's calls within cancelDeadline: what a write end's buffer still held
    // counts as unsent.
    Status settle() {
        if (!thread.isOpen()) {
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
            if (::CancelSynchronousIo(thread.native()) != 0) {
                ::WaitForSingleObject(state->idle.native(), static_cast<DWORD>(left.count()));
                continue;
            }
            // ERROR_NOT_FOUND: the thread is just before or after its call.
            if (const DWORD error = ::GetLastError(); error != ERROR_NOT_FOUND) {
                return {static_cast<int>(error)};
            }
            ::WaitForSingleObject(state->idle.native(), 1);
        }
        const std::lock_guard lock(state->mutex);
        state->cancelling = false;
        if (state->error == ERROR_OPERATION_ABORTED) {
            state->error = 0;
        }
        if (!state->reads) {
            unsent += static_cast<std::size_t>(state->tail - state->head);
            state->head = state->tail;
        }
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

PipeEnd::PipeEnd(PipeEnd&& other) noexcept = default;

// The end's own call is settled before its handle goes: closing a handle in a call would wait.
PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
        static_cast<void>(close());
        handle = std::move(other.handle);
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
    readEnd.handle = OwnedHandle(readHandle);
    writeEnd.handle = OwnedHandle(writeHandle);
    readEnd.worker = std::make_unique<Worker>();
    readEnd.worker->readEnd = true;
    return {};
}

Status PipeEnd::makePrivate() {
    if (const Status status = makeNotInheritable(native()); !status) {
        return status;
    }
    if (!worker) {
        worker = std::make_unique<Worker>();
    }
    worker->neverWaits = true;
    // A read end's thread reads ahead from now on, so that a read finds what has come.
    return worker->readEnd ? worker->startThread(native(), true) : Status{};
}

IoResult PipeEnd::read(std::span<char> buffer) {
    if (!isOpen()) {
        return {0, false, {ERROR_INVALID_HANDLE}};
    }
    if (worker && worker->reading()) {
        for (;;) {
            const IoResult taken = worker->take(buffer);
            if (!taken.wouldBlock || worker->neverWaits) {
                return taken;
            }
            // An end that waits waits for the thread's read.
            if (!worker->readable(true, false)) {
                ::WaitForSingleObject(worker->state->progressed.native(), INFINITE);
            }
        }
    }
    DWORD count = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    const BOOL ok = ::ReadFile(native(), buffer.data(), wanted, &count, nullptr);
    return readResult(ok, count);
}

IoResult PipeEnd::write(std::span<const char> bytes) {
    if (!isOpen()) {
        return {0, false, {ERROR_INVALID_HANDLE}};
    }
    if (worker && worker->neverWaits) {
        return worker->write(native(), bytes);
    }
    DWORD count = 0;
    const DWORD length = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    if (length > 0 && ::WriteFile(native(), bytes.data(), length, &count, nullptr) == 0) {
        return {0, false, lastStatus()};
    }
    return {count, false, {}};
}

std::size_t PipeEnd::onItsWay() const {
    if (!worker || !worker->thread.isOpen()) {
        return 0;
    }
    const std::lock_guard lock(worker->state->mutex);
    return static_cast<std::size_t>(worker->state->tail - worker->state->head);
}

PipeEnd::Unsent PipeEnd::cancelWrite() {
    return worker && worker->thread.isOpen() && !worker->state->reads ? worker->cancel() : Unsent{};
}

std::optional<std::size_t> PipeEnd::unreadBytes() const {
    if (!worker || !worker->reading()) {
        return platform::unreadBytes(native());
    }
    std::size_t buffered = 0;
    {
        const std::lock_guard lock(worker->state->mutex);
        buffered = static_cast<std::size_t>(worker->state->tail - worker->state->head);
        // The thread's read waits only in an empty pipe, which cannot be looked at meanwhile.
        if (worker->state->inCall) {
            return buffered;
        }
    }
    return buffered + platform::unreadBytes(native()).value_or(0);
}

Handle PipeEnd::arrivals() const {
    return isOpen() && worker && worker->reading() ? worker->state->arrived.native() : noHandle;
}

Status PipeEnd::close() {
    if (!isOpen()) {
        return {ERROR_INVALID_HANDLE};
    }
    if (worker) {
        if (const Status status = worker->settle(); !status) {
            // The thread keeps the pipe until its call has ended: closing it now would wait.
            {
                const std::lock_guard lock(worker->state->mutex);
                worker->state->leftPipe = std::move(handle);
            }
            worker.reset();
            return status;
        }
        worker.reset();
    }
    return handle.close();
}

Readiness waitForIo(PipeEnd* writeEnd, PipeEnd* readEnd, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const bool writing = writeEnd != nullptr && writeEnd->isOpen();
    bool reading = readEnd != nullptr && readEnd->isOpen();
    Readiness ready;
    if (reading) {
        // Waiting for a read end takes its thread, which reads ahead from then on.
        if (!readEnd->worker) {
            readEnd->worker = std::make_unique<PipeEnd::Worker>();
        }
        if (!readEnd->worker->startThread(readEnd->native(), true)) {
            ready.readable = true; // a read would fail at once
            reading = false;
        }
    }
    const bool wait = timeout.count() > 0;
    for (;;) {
        HANDLE events[2];
        DWORD count = 0;
        if (writing) {
            PipeEnd::Worker* writer = writeEnd->worker.get();
            ready.writable = writer == nullptr || writer->writable(wait);
            if (!ready.writable) {
                events[count++] = writer->state->progressed.native();
            }
        }
        if (reading) {
            ready.readable = readEnd->worker->readable(wait && !ready.writable, writing);
            if (!ready.readable) {
                events[count++] = readEnd->worker->state->progressed.native();
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (ready.writable || ready.readable || count == 0 || left.count() <= 0) {
            if (writing && !ready.writable) {
                static_cast<void>(writeEnd->worker->writable(false));
            }
            if (reading && !ready.readable) {
                static_cast<void>(readEnd->worker->readable(false, false));
            }
            return ready;
        }
        ::WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(left.count()));
    }
}

} // namespace platform
