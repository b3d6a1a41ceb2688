#pragma once

#include "Handle.h"

#include <cstdint>
#include <string>

// Paths are UTF-8 on Windows and the system's own bytes on POSIX.

namespace platform {

// What a path names, following symbolic links.
enum class FileKind {
    regular,     // a file that can be read to its end
    missing,     // nothing is there: the name, or a folder on its way, does not exist
    unreachable, // the system cannot tell: see `cause`, such as a folder without search right
    directory,
    fifo,   // a named pipe: a read could wait for ever (POSIX only)
    device, // such as /dev/zero, whose reads never end (POSIX only)
    socket, // (POSIX only)
};

struct FoundFile {
    FileKind kind = FileKind::missing;
    Status status; // why the path is missing or cannot be reached
};

// Looks at `path` without opening it. On POSIX only a regular file counts as one; on Windows
// anything that is no directory does, and the open tells the rest.
FoundFile lookUpFile(const std::string& path);

// The full path of the program `name` in the folders of the search path (PATH), as a shell finds
// it; empty when `name` names a folder of its own or no such program is there.
std::string findInSearchPath(const std::string& name);

struct OpenedFile {
    OwnedHandle handle;         // none when the file was not opened
    Status status;              // the cause when handle is noHandle
    bool heldByAnother = false; // refused because someone else holds the file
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
