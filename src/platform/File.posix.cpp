#include "File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool fileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Handle openExclusiveForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path has been replaced by a
    // FIFO since it was tested; such a file is refused below.
    const Handle file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        return noHandle;
    }
    struct stat info {};
    const bool regular = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode);
    // Reads of the file wait as usual: "try again" must never pass for the end of the file.
    const int flags = ::fcntl(file, F_GETFL);
    if (!regular || flags == -1 || ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::flock(file, LOCK_EX | LOCK_NB) != 0) {
        static_cast<void>(closeHandle(file));
        return noHandle;
    }
    return file;
}

std::uint64_t fileSize(Handle file) {
    struct stat info {};
    return ::fstat(file, &info) == 0 && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size)
                                                         : 0;
}

} // namespace platform
