#pragma once

#include "Handle.h"

#include <chrono>
#include <cstddef>
#include <optional>

// Anonymous pipes and the byte I/O the controller does on its own pipe ends and files.

namespace platform {

// Creates a pipe whose two ends are both inherited by children. False when no pipe was made;
// the two handles are then left as they were.
bool createPipe(Handle& readEnd, Handle& writeEnd);

// Keeps a child from inheriting the handle. False for noHandle or a closed handle.
bool makeNotInheritable(Handle handle);

// Makes reads and writes on the handle return at once instead of waiting.
bool makeNonBlocking(Handle handle);

// Result of one read or write: a byte count, nothing possible right now, or a failure.
struct IoResult {
    std::size_t bytes = 0;
    bool wouldBlock = false;
    bool failed = false;
};

// One read of at most `size` bytes, retried on interruption. bytes == 0 without wouldBlock or
// failed is the end of the data.
IoResult readSome(Handle handle, char* buffer, std::size_t size);

// One write of at most `size` bytes, retried on interruption; may write fewer.
IoResult writeSome(Handle handle, const char* buffer, std::size_t size);

// How many bytes written into the pipe have not been read yet; nullopt when unknown.
std::optional<std::size_t> unreadBytes(Handle pipeEnd);

struct Readiness {
    bool writable = false; // `writeEnd` takes bytes, or writing it would fail at once
    bool readable = false; // `readEnd` has bytes, or reading it would end at once
};

// Waits at most `timeout` until `writeEnd` can be written or `readEnd` read. Either may be
// noHandle, which is then not waited for.
Readiness waitForIo(Handle writeEnd, Handle readEnd, std::chrono::milliseconds timeout);

} // namespace platform
