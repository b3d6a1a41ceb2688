#pragma once

#include "Handle.h"

#include <cstdint>
#include <string>

namespace platform {

// True only for an existing file that is not a directory, following symbolic links. On POSIX
// only a regular file counts: a FIFO, a device or a socket could make a read wait for ever.
bool fileExists(const std::string& path);

// Opens a file for reading so that nobody else can open it while it is read (share mode 0 on
// Windows; an exclusive lock on POSIX, taken without waiting). noHandle when the file cannot be
// opened, is not such a file (any more), or is held by someone else. Released by closeHandle.
Handle openExclusiveForReading(const std::string& path);

// The size of an open file; 0 when it cannot be told.
std::uint64_t fileSize(Handle file);

} // namespace platform
