#include "Needle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool hasLetters(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char byte) {
        const unsigned char folded = lower(static_cast<unsigned char>(byte));
        return folded >= 'a' && folded <= 'z';
    });
}

// Every byte folded to lower case, looked up rather than tested: the search's inner loop.
constexpr auto lowerCase = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = lower(static_cast<unsigned char>(byte));
    }
    return table;
}();

// The byte as the needle compares it.
template <bool fold> unsigned char compared(unsigned char byte) {
    if constexpr (fold) {
        return lowerCase[byte];
    } else {
        return byte;
    }
}

// Eight bytes from `bytes` on, as they lie in memory.
std::uint64_t wordAt(const unsigned char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

constexpr std::uint64_t eachByte = 0x0101010101010101ULL;

// The top bit of every byte of `word` that is zero, and of no other.
std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = eachByte * 0x7f;
    return ~(((word & low7) + low7) | word | low7);
}

// What to OR into each byte so that a letter compares without case: the bit of lower case,
// for a letter of the needle when case does not count.
template <bool fold> std::uint64_t caseBit(unsigned char byte) {
    const bool letter = byte >= 'a' && byte <= 'z';
    return fold && letter ? eachByte * 0x20 : 0;
}

} // namespace

Needle::Needle(QByteArrayView needle, bool caseSensitive)
    : bytes(needle.toByteArray()), folded(!caseSensitive && hasLetters(needle)) {
    if (folded) {
        bytes = bytes.toLower();
    }
}

const char* Needle::findIn(const char* data, std::size_t size) const {
    if (this->size() < 2) {
        return folded ? findByte<true>(data, size) : findByte<false>(data, size);
    }
    if (folded) {
        return findFiltered<true>(data, size);
    }
#if defined(__GLIBC__)
    // glibc's memmem is as fast for every needle.
    return static_cast<const char*>(memmem(data, size, bytes.constData(), this->size()));
#else
    return findFiltered<false>(data, size);
#endif
}

template <bool fold> bool Needle::matchesAt(const unsigned char* hay) const {
    const auto* word = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (std::size_t i = 0; i < size(); ++i) {
        if (compared<fold>(hay[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

template <bool fold> const char* Needle::findFiltered(const char* data, std::size_t size) const {
    const std::size_t length = this->size();
    if (size < length) {
        return nullptr;
    }
    const auto* hay = reinterpret_cast<const unsigned char*>(data);
    const auto* word = reinterpret_cast<const unsigned char*>(bytes.constData());
    const std::uint64_t firstCase = caseBit<fold>(word[0]);
    const std::uint64_t lastCase = caseBit<fold>(word[length - 1]);
    const std::uint64_t first = eachByte * word[0];
    const std::uint64_t last = eachByte * word[length - 1];
    // The places whose eight-byte words of first and last bytes fit in the data.
    const std::size_t places = size - length + 1;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen places at a time where the system has the instructions for it: x86-64 always.
    const __m128i firstCase16 = _mm_set1_epi8(char(firstCase & 0xff));
    const __m128i lastCase16 = _mm_set1_epi8(char(lastCase & 0xff));
    const __m128i first16 = _mm_set1_epi8(char(word[0]));
    const __m128i last16 = _mm_set1_epi8(char(word[length - 1]));
    for (; at + 16 <= places; at += 16) {
        const __m128i firsts =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at)), firstCase16);
        const __m128i lasts = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + length - 1)), lastCase16);
        auto candidates = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(firsts, first16), _mm_cmpeq_epi8(lasts, last16))));
        while (candidates != 0) {
            const std::size_t place = at + std::size_t(std::countr_zero(candidates));
            if (matchesAt<fold>(hay + place)) {
                return data + place;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; at + 8 <= places; at += 8) {
            std::uint64_t candidates = zeroBytes((wordAt(hay + at) | firstCase) ^ first) &
                                       zeroBytes((wordAt(hay + at + length - 1) | lastCase) ^ last);
            while (candidates != 0) {
                const std::size_t place = at + std::size_t(std::countr_zero(candidates)) / 8;
                if (matchesAt<fold>(hay + place)) {
                    return data + place;
                }
                candidates &= candidates - 1;
            }
        }
    }
    for (; at < places; ++at) {
        if (matchesAt<fold>(hay + at)) {
            return data + at;
        }
    }
    return nullptr;
}

template <bool fold> const char* Needle::findByte(const char* data, std::size_t size) const {
    if (bytes.isEmpty()) {
        return nullptr;
    }
    if constexpr (!fold) {
        return static_cast<const char*>(std::memchr(data, bytes[0], size));
    }
    const auto* hay = reinterpret_cast<const unsigned char*>(data);
    const auto wanted = static_cast<unsigned char>(bytes[0]);
    for (std::size_t at = 0; at < size; ++at) {
        if (lower(hay[at]) == wanted) {
            return data + at;
        }
    }
    return nullptr;
}
