#pragma once

#include "Handle.h"

#include <cstdint>
#include <string>

namespace platform {

// True only for an existing regular file, following symbolic links. False for a directory, a
// missing or empty path, and for FIFOs, devices and sockets, whose reads could wait for ever.
bool fileExists(const std::string& path);

// Opens a regular file for reading and takes an exclusive lock on it without waiting, so that
// the file is not shared while it is read. noHandle when the file cannot be opened, is not a
// regular file (any more), or is locked by someone else. The lock ends with closeHandle.
Handle openExclusiveForReading(const std::string& path);

// The size of an open file; 0 when it cannot be told.
std::uint64_t fileSize(Handle file);

} // namespace platform
