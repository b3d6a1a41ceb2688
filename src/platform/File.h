#pragma once

#include "Handle.h"

#include <cstdint>
#include <string>

// Paths are UTF-8 on Windows and the system's own bytes on POSIX.

namespace platform {

// True only for an existing file that is not a directory, following symbolic links. On POSIX
// only a regular file counts: a FIFO, a device or a socket could make a read wait for ever.
bool fileExists(const std::string& path);

struct OpenedFile {
    Handle handle = noHandle; // released by closeHandle
    Status status;            // the cause when handle is noHandle
};

// Opens a file for reading so that nobody else can open it while it is read (share mode 0 on
// Windows; an exclusive lock on POSIX, taken without waiting). noHandle when the file cannot be
// opened, is not such a file (any more), or is held by someone else (EWOULDBLOCK on POSIX,
// ERROR_SHARING_VIOLATION on Windows).
OpenedFile openExclusiveForReading(const std::string& path);

struct FileSize {
    std::uint64_t bytes = 0; // 0 when it cannot be told
    Status status;
};

// The size of an open file.
FileSize fileSize(Handle file);

} // namespace platform
