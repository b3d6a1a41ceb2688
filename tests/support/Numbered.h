#pragma once

// The numbered stream that tests and their helper children exchange: record k
// is k in fifteen decimal digits and a line feed, sixteen bytes, so that any byte lost, repeated
// or moved shows at once.

#include <cstddef>
#include <cstdint>
#include <string>

class NumberedStream {
  public:
    static constexpr std::size_t recordSize = 16;

    // The stream from the start of record `firstRecord`.
    explicit NumberedStream(std::uint64_t firstRecord = 0) {
        for (int i = 14; i >= 0; --i, firstRecord /= 10) {
            digits[i] = static_cast<char>('0' + firstRecord % 10);
        }
    }

    char next() {
        if (pos == recordSize) {
            increment();
            pos = 0;
        }
        return pos++ == recordSize - 1 ? '\n' : digits[pos - 1];
    }

    void fill(char* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = next();
        }
    }

    std::string take(std::size_t count) {
        std::string bytes(count, '\0');
        fill(bytes.data(), count);
        return bytes;
    }

  private:
    void increment() {
        for (int i = 14; i >= 0; --i) {
            if (digits[i] != '9') {
                ++digits[i];
                return;
            }
            digits[i] = '0';
        }
    }

    char digits[15] = {};
    std::size_t pos = 0;
};

// The first `size` bytes of the stream: what helper_numbered_lines writes, and a content without
// repeats for files.
inline std::string numberedBytes(std::size_t size) {
    return NumberedStream().take(size);
}
