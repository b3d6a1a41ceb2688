#pragma once

#include "Handle.h"

#include <chrono>
#include <cstddef>
#include <optional>

// Anonymous pipes and the byte I/O the controller does on its own pipe ends and files.

namespace platform {

// Creates a pipe whose two ends are both inherited by children. On failure the two handles are
// left as they were.
Status createPipe(Handle& readEnd, Handle& writeEnd);

// Keeps a child from inheriting the handle. Fails for noHandle and for a closed handle.
Status makeNotInheritable(Handle handle);

// From now on reads and writes of this pipe end return at once instead of waiting for the
// other end (see readSome and writeSome). Fails for noHandle and for a closed handle.
Status neverWait(Handle pipeEnd);

// Result of one read or write: a byte count, nothing possible right now, or a failure.
struct IoResult {
    std::size_t bytes = 0;
    bool wouldBlock = false;
    bool failed = false;
};

// One read of at most `size` bytes. bytes == 0 without wouldBlock or failed is the end of the
// data. On a pipe end made neverWait it takes only what the pipe holds: wouldBlock when empty.
IoResult readSome(Handle handle, char* buffer, std::size_t size);

// One write of at most `size` bytes; may write fewer. On a pipe end made neverWait it does not
// wait: wouldBlock while the pipe has no room. On Windows the bytes may then be on their way
// already: the caller offers the same bytes again, and the call that finds them gone tells how
// many went, or it calls settleWrite.
IoResult writeSome(Handle pipeEnd, const char* buffer, std::size_t size);

// Ends a write that writeSome left on its way, cancelling what has not gone yet: the bytes of
// it that went. 0 when there is none, as always on POSIX.
std::size_t settleWrite(Handle pipeEnd);

// How many bytes written into the pipe have not been read yet; nullopt when unknown.
std::optional<std::size_t> unreadBytes(Handle readEnd);

struct Readiness {
    bool writable = false; // `writeEnd` takes bytes, or writing it would fail at once
    bool readable = false; // `readEnd` has bytes, or reading it would end at once
};

// Waits at most `timeout` until `writeEnd` can be written or `readEnd` read. Either may be
// noHandle, which is then not waited for.
Readiness waitForIo(Handle writeEnd, Handle readEnd, std::chrono::milliseconds timeout);

} // namespace platform
