#include "Pipe.h"

#include "PipeEnds.win32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <windows.h>

// An anonymous pipe cannot be written with a timeout, and PIPE_NOWAIT is no way out: Wine
// writes all or nothing in that mode, unlike Windows. So each write end made neverWait has a
// writer thread of its own that does the blocking WriteFile, and the caller waits for it only as
// long as it likes. A write that has to give up is cancelled with CancelSynchronousIo; closing
// the handle would not interrupt it.

namespace platform {

namespace {

Status lastStatus() {
    return {static_cast<int>(::GetLastError())};
}

// The most one write of the thread takes: a small piece is taken by the pipe as soon as the
// child frees that much room, so that a slowly reading child still shows progress.
constexpr std::size_t pieceSize = 4096;

// How long writeSome waits for its piece before it tells the caller to wait: long enough for
// the thread to be scheduled when the pipe has room.
constexpr DWORD quickWait = 2;

class Writer {
  public:
    explicit Writer(HANDLE pipe)
        : pipe(pipe), started(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          done(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        if (started != nullptr && done != nullptr) {
            thread = ::CreateThread(nullptr, 0, &Writer::run, this, 0, nullptr);
        }
    }
    ~Writer() {
        settle();
        if (thread != nullptr) {
            quit = true;
            ::SetEvent(started);
            ::WaitForSingleObject(thread, INFINITE);
            ::CloseHandle(thread);
        }
        for (HANDLE event : {started, done}) {
            if (event != nullptr) {
                ::CloseHandle(event);
            }
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    IoResult write(const char* buffer, std::size_t size) {
        if (thread == nullptr) {
            return {0, false, true};
        }
        if (!onItsWay) {
            pieceLength = static_cast<DWORD>(std::min(size, pieceSize));
            std::memcpy(piece, buffer, pieceLength);
            ::ResetEvent(done);
            onItsWay = true;
            ::SetEvent(started);
        }
        if (::WaitForSingleObject(done, quickWait) != WAIT_OBJECT_0) {
            return {0, true, false};
        }
        onItsWay = false;
        return error == 0 ? IoResult{written, false, false} : IoResult{0, false, true};
    }

    // Cancels the write on its way, if any: the bytes of it that went.
    std::size_t settle() {
        if (!onItsWay) {
            return 0;
        }
        // ERROR_NOT_FOUND (1168) while the thread is not inside WriteFile yet: try again.
        while (::WaitForSingleObject(done, 0) != WAIT_OBJECT_0) {
            ::CancelSynchronousIo(thread);
            ::WaitForSingleObject(done, 1);
        }
        onItsWay = false;
        return written;
    }

    // Signalled while no write is on its way.
    bool busy() const { return onItsWay && ::WaitForSingleObject(done, 0) != WAIT_OBJECT_0; }
    HANDLE doneEvent() const { return done; }

  private:
    static DWORD WINAPI run(void* self) {
        Writer& writer = *static_cast<Writer*>(self);
        while (::WaitForSingleObject(writer.started, INFINITE) == WAIT_OBJECT_0 && !writer.quit) {
            DWORD count = 0;
            const BOOL ok =
                ::WriteFile(writer.pipe, writer.piece, writer.pieceLength, &count, nullptr);
            writer.error = ok != 0 ? 0 : ::GetLastError();
            writer.written = count;
            ::SetEvent(writer.done);
        }
        return 0;
    }

    HANDLE pipe;
    HANDLE started; // the thread's piece is ready
    HANDLE done;    // the thread's write has ended
    HANDLE thread = nullptr;
    std::atomic<bool> quit{false};
    bool onItsWay = false;
    char piece[pieceSize];
    DWORD pieceLength = 0;
    DWORD written = 0;
    DWORD error = 0;
};

// The pipe ends made neverWait; a write end has its writer once it has been written.
struct PipeEnd {
    std::unique_ptr<Writer> writer;
};

std::mutex endsMutex;
std::map<HANDLE, PipeEnd> ends;

// The registered end of `handle`, or null; the reference stays valid until forgetPipeEnd.
PipeEnd* registered(HANDLE handle) {
    const std::lock_guard lock(endsMutex);
    const auto found = ends.find(handle);
    return found != ends.end() ? &found->second : nullptr;
}

Writer* writerOf(HANDLE handle) {
    PipeEnd* end = registered(handle);
    if (end == nullptr) {
        return nullptr;
    }
    if (!end->writer) {
        end->writer = std::make_unique<Writer>(handle);
    }
    return end->writer.get();
}

bool endOfData(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

} // namespace

namespace detail {

void forgetPipeEnd(Handle handle) {
    std::unique_ptr<Writer> writer;
    {
        const std::lock_guard lock(endsMutex);
        const auto found = ends.find(handle);
        if (found == ends.end()) {
            return;
        }
        writer = std::move(found->second.writer);
        ends.erase(found);
    }
}

} // namespace detail

Status createPipe(Handle& readEnd, Handle& writeEnd) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    if (::CreatePipe(&readHandle, &writeHandle, &inherited, 0) == 0) {
        return lastStatus();
    }
    readEnd = readHandle;
    writeEnd = writeHandle;
    return {};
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

Status neverWait(Handle pipeEnd) {
    DWORD flags = 0;
    if (pipeEnd == noHandle) {
        return {ERROR_INVALID_HANDLE};
    }
    if (::GetHandleInformation(pipeEnd, &flags) == 0) {
        return lastStatus();
    }
    const std::lock_guard lock(endsMutex);
    ends.try_emplace(pipeEnd);
    return {};
}

IoResult readSome(Handle handle, char* buffer, std::size_t size) {
    if (handle == noHandle) {
        return {0, false, true};
    }
    DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (registered(handle) != nullptr) {
        // A read takes only what is there: look first.
        DWORD waiting = 0;
        if (::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
            return endOfData(::GetLastError()) ? IoResult{} : IoResult{0, false, true};
        }
        if (waiting == 0) {
            return {0, true, false};
        }
        wanted = std::min(wanted, waiting);
    }
    DWORD count = 0;
    if (::ReadFile(handle, buffer, wanted, &count, nullptr) == 0) {
        return endOfData(::GetLastError()) ? IoResult{} : IoResult{0, false, true};
    }
    return {count, false, false};
}

IoResult writeSome(Handle pipeEnd, const char* buffer, std::size_t size) {
    if (pipeEnd == noHandle) {
        return {0, false, true};
    }
    if (Writer* writer = writerOf(pipeEnd)) {
        return writer->write(buffer, size);
    }
    DWORD count = 0;
    const DWORD length = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    if (::WriteFile(pipeEnd, buffer, length, &count, nullptr) == 0) {
        return {0, false, true};
    }
    return {count, false, false};
}

std::size_t settleWrite(Handle pipeEnd) {
    PipeEnd* end = registered(pipeEnd);
    return end != nullptr && end->writer ? end->writer->settle() : 0;
}

std::optional<std::size_t> unreadBytes(Handle readEnd) {
    DWORD waiting = 0;
    if (readEnd == noHandle ||
        ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) == 0) {
        return std::nullopt;
    }
    return waiting;
}

Readiness waitForIo(Handle writeEnd, Handle readEnd, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const Writer* writer = writeEnd != noHandle ? writerOf(writeEnd) : nullptr;
    for (;;) {
        Readiness ready;
        ready.writable = writeEnd != noHandle && (writer == nullptr || !writer->busy());
        if (readEnd != noHandle) {
            DWORD waiting = 0;
            // A pipe that cannot be looked at any more would end a read at once.
            ready.readable =
                ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) == 0 ||
                waiting > 0;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (ready.writable || ready.readable || left.count() <= 0) {
            return ready;
        }
        // No event tells of bytes in an anonymous pipe: look again every millisecond, or as
        // soon as the write on its way has ended.
        if (writer != nullptr) {
            ::WaitForSingleObject(writer->doneEvent(), 1);
        } else {
            ::Sleep(1);
        }
    }
}

} // namespace platform
