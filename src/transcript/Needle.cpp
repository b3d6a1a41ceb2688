#include "Needle.h"

#include <string.h>

namespace {

unsigned char lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool isLetter(unsigned char byte) {
    return lower(byte) >= 'a' && lower(byte) <= 'z';
}

bool hasLetters(QByteArrayView bytes) {
    for (char byte : bytes) {
        if (isLetter(static_cast<unsigned char>(byte))) {
            return true;
        }
    }
    return false;
}

// The byte as the needle compares it.
template <bool fold> unsigned char compared(unsigned char byte) {
    if constexpr (fold) {
        return lower(byte);
    } else {
        return byte;
    }
}

} // namespace

Needle::Needle(QByteArrayView needle, bool caseSensitive)
    : bytes(needle.toByteArray()), folded(!caseSensitive && hasLetters(needle)) {
    if (folded) {
        bytes = bytes.toLower();
    }
    const std::size_t length = size();
    shift.fill(length);
    for (std::size_t i = 0; i + 1 < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[qsizetype(i)]);
        shift[byte] = length - 1 - i;
        if (folded && isLetter(byte)) {
            shift[byte - ('a' - 'A')] = length - 1 - i;
        }
    }
}

const char* Needle::findIn(const char* data, std::size_t size) const {
    if (folded) {
        return find<true>(data, size);
    }
#if defined(__GLIBC__)
    // glibc's memmem is faster than a plain loop for every needle.
    return static_cast<const char*>(memmem(data, size, bytes.constData(), this->size()));
#else
    return find<false>(data, size);
#endif
}

template <bool fold> const char* Needle::find(const char* data, std::size_t size) const {
    const std::size_t length = this->size();
    const auto* word = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* hay = reinterpret_cast<const unsigned char*>(data);
    const unsigned char last = word[length - 1];
    for (std::size_t at = 0; at + length <= size; at += shift[hay[at + length - 1]]) {
        if (compared<fold>(hay[at + length - 1]) != last) {
            continue;
        }
        std::size_t i = 0;
        while (i + 1 < length && compared<fold>(hay[at + i]) == word[i]) {
            ++i;
        }
        if (i + 1 == length) {
            return data + at;
        }
    }
    return nullptr;
}
