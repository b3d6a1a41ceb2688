#pragma once

// Whole-buffer reads and writes for the helper children, retried on interruption. On Windows
// the standard streams are switched to binary, so that no line end is translated and no ^Z
// ends the input.

#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

namespace child_io {
inline int write(int fd, const char* data, std::size_t count) {
    return ::_write(fd, data, static_cast<unsigned>(count));
}
inline int read(int fd, char* buffer, std::size_t size) {
    return ::_read(fd, buffer, static_cast<unsigned>(size));
}
inline int close(int fd) {
    return ::_close(fd);
}
inline const bool binaryStreams =
    (::_setmode(0, _O_BINARY), ::_setmode(1, _O_BINARY), ::_setmode(2, _O_BINARY), true);
} // namespace child_io
#else
#include <unistd.h>

namespace child_io {
inline ssize_t write(int fd, const char* data, std::size_t count) {
    return ::write(fd, data, count);
}
inline ssize_t read(int fd, char* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
inline int close(int fd) {
    return ::close(fd);
}
} // namespace child_io
#endif

// Writes all `count` bytes; false when the output has gone.
inline bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const auto n = child_io::write(fd, data, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// One read of at most `size` bytes; 0 at the end of the input or on an error.
inline std::size_t readSome(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const auto n = child_io::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}
