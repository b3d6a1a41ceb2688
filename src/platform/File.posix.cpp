#include "File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool fileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Why the open file cannot be read as a file, 0 when it can.
int unreadableCause(Handle file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    // Reads of the file wait as usual: "try again" must never pass for the end of the file.
    const int flags = ::fcntl(file, F_GETFL);
    if (flags == -1 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::flock(file, LOCK_EX | LOCK_NB) != 0) {
        return errno;
    }
    return 0;
}

} // namespace

OpenedFile openExclusiveForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path has been replaced by a
    // FIFO since it was tested; such a file is refused below.
    const Handle file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return {noHandle, {errno}};
    }
    if (const int cause = unreadableCause(file); cause != 0) {
        static_cast<void>(closeHandle(file));
        return {noHandle, {cause}};
    }
    return {file, {}};
}

FileSize fileSize(Handle file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return {0, {errno}};
    }
    return {info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0, {}};
}

} // namespace platform
