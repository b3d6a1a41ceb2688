#pragma once

#include "Handle.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

// Anonymous pipes, and the byte I/O the controller does on its own ends of them.

namespace platform {

// Result of one read or write: a byte count, nothing possible right now, or a failure.
struct IoResult {
    std::size_t bytes = 0;
    bool wouldBlock = false;
    Status status; // the cause, when the read or write failed
    bool failed() const { return !status; }
};

// One read of at most `size` bytes from a file or a pipe, waiting as the handle does. bytes == 0
// without wouldBlock or a failure is the end of the data.
IoResult readSome(Handle handle, char* buffer, std::size_t size);

// Keeps a child from inheriting the handle. Fails for noHandle and for a closed handle.
Status makeNotInheritable(Handle handle);

// How many bytes written into the pipe have not been read from it yet; nullopt when unknown.
// For a read end that is a PipeEnd, PipeEnd::unreadBytes also counts what the end holds already.
std::optional<std::size_t> unreadBytes(Handle readEnd);

struct Readiness {
    bool writable = false; // `writeEnd` takes bytes, or writing it would fail at once
    bool readable = false; // `readEnd` has bytes, or reading it would end at once
};

// One end of an anonymous pipe, and the only owner of its handle, which it closes when it goes.
//
// An end is used by one thread at a time. Its reads and writes wait as the system's do until
// makePrivate; from then on they never wait: a read takes only what has arrived, and a write
// takes what the end can take right now. The bytes that a write takes reach the pipe in the
// order written, but possibly later. Until they all have, a write of no bytes says wouldBlock,
// and after such a write waitForIo calls the end writable only once they have; cancelWrite can
// take back the ones that have not gone.
class PipeEnd {
  public:
    PipeEnd();
    ~PipeEnd();
    PipeEnd(PipeEnd&& other) noexcept;
    PipeEnd& operator=(PipeEnd&& other) noexcept;

    // Makes a pipe; both its ends are inherited by children. On failure both are left as they
    // were.
    static Status create(PipeEnd& readEnd, PipeEnd& writeEnd);

    // Keeps children from inheriting this end and makes its reads and writes never wait. Fails
    // for an end that is not open.
    Status makePrivate();

    // One read of at most buffer.size() bytes. bytes == 0 without wouldBlock or a failure is the
    // end of the data; a private end gives wouldBlock while the pipe is empty.
    IoResult read(std::span<char> buffer);

    // Takes the first bytes of `bytes`, possibly all, and tells how many; a private end gives
    // wouldBlock while it can take none. A failure (the pipe has no reader any more) tells its
    // cause; the bytes taken earlier that did not reach the pipe are then told by cancelWrite.
    IoResult write(std::span<const char> bytes);

    // How many of the bytes that write took have not reached the pipe yet; 0 on POSIX, where a
    // write puts its bytes into the pipe or takes none.
    std::size_t onItsWay() const;

    // Bytes that write took and that never reached the pipe.
    struct Unsent {
        std::size_t bytes = 0;
        Status status; // a write that could not be cancelled in time: its bytes may still go
    };
    // Ends a write that is still on its way, and tells what of it and of a failed write did not
    // reach the pipe. Nothing when every byte taken has gone, which is always the case on POSIX.
    Unsent cancelWrite();

    // The bytes that reads of this read end can still give without waiting; nullopt when unknown.
    std::optional<std::size_t> unreadBytes() const;

    // What a watcher of this read end waits for until it is closed: on POSIX its descriptor,
    // readable as the pipe is; on Windows, where nothing watches an anonymous pipe, an event of
    // the end's thread that it sets whenever bytes have come or the pipe has ended or failed.
    // The event is set once for all that came since it was last waited for, so the watcher reads
    // until it finds nothing. noHandle for an end that is not open, and on Windows for one that
    // has no thread yet (makePrivate starts a read end's).
    Handle arrivals() const;

    // Cancels a write on its way (see cancelWrite) and releases the handle. Fails for an end
    // that is not open, and when the write could not be cancelled.
    Status close();

    // The handle, for handing to a child; noHandle when the end is not open.
    Handle native() const { return handle.native(); }
    bool isOpen() const { return handle.isOpen(); }

  private:
    friend Readiness waitForIo(PipeEnd* writeEnd, PipeEnd* readEnd,
                               std::chrono::milliseconds timeout);

    // What a private end needs on systems where a pipe cannot be used without waiting: on
    // Windows, the thread that writes. Nothing on POSIX.
    struct Worker;

    OwnedHandle handle;
    std::unique_ptr<Worker> worker;
};

// Waits at most `timeout` until `writeEnd` can be written or `readEnd` read. Either may be
// null or closed, and is then not waited for.
Readiness waitForIo(PipeEnd* writeEnd, PipeEnd* readEnd, std::chrono::milliseconds timeout);

} // namespace platform
