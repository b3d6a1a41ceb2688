#include "File.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FoundFile lookUpFile(const std::string& path) {
    struct stat info {};
    if (path.empty()) {
        return {FileKind::missing, {ENOENT}};
    }
    if (::stat(path.c_str(), &info) != 0) {
        const int cause = errno;
        const bool missing = cause == ENOENT || cause == ENOTDIR || cause == ENAMETOOLONG;
        return {missing ? FileKind::missing : FileKind::unreachable, {cause}};
    }
    if (S_ISREG(info.st_mode)) {
        return {FileKind::regular, {}};
    }
    if (S_ISDIR(info.st_mode)) {
        return {FileKind::directory, {}};
    }
    if (S_ISFIFO(info.st_mode)) {
        return {FileKind::fifo, {}};
    }
    return {S_ISSOCK(info.st_mode) ? FileKind::socket : FileKind::device, {}};
}

std::string findInSearchPath(const std::string& name) {
    const char* folders = std::getenv("PATH");
    if (name.empty() || name.find('/') != std::string::npos || folders == nullptr) {
        return {};
    }
    std::string_view rest = folders;
    while (!rest.empty()) {
        const std::string_view folder = rest.substr(0, rest.find(':'));
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        // An empty entry stands for the current folder, where the name was looked for already.
        const std::string candidate = std::string(folder) + "/" + name;
        if (!folder.empty() && lookUpFile(candidate).kind == FileKind::regular &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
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
    OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.isOpen()) {
        return {{}, {errno}};
    }
    if (const int cause = unreadableCause(file.native()); cause != 0) {
        return {{}, {cause}, cause == EWOULDBLOCK};
    }
    return {std::move(file), {}};
}

FileSize fileSize(Handle file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return {0, {errno}};
    }
    return {info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0, {}};
}

} // namespace platform
