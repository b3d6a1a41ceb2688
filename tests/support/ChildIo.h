#pragma once

// Whole-buffer reads and writes for the helper children, retried on interruption.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Writes all `count` bytes; false when the output has gone.
inline bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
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
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}
