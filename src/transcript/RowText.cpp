#include "RowText.h"

#include "LocalText.h"

#include <QStringDecoder>
#include <algorithm>
#include <numeric>

namespace {

constexpr char16_t replacement = u'\uFFFD';

// What a UTF-8 lead byte starts: the length of its sequence, and the range its second byte must
// lie in, which rules out overlong forms, surrogates and code points beyond U+10FFFF. A length of
// 0 for a byte that starts nothing.
struct Lead {
    int length;
    int low;
    int high;
};

Lead leadOf(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        return {3, byte == 0xE0 ? 0xA0 : 0x80, byte == 0xED ? 0x9F : 0xBF};
    }
    if (byte >= 0xF0 && byte <= 0xF4) {
        return {4, byte == 0xF0 ? 0x90 : 0x80, byte == 0xF4 ? 0x8F : 0xBF};
    }
    return {0, 0, 0};
}

// The well-formed prefix of the sequence at bytes[0]: how many of its bytes belong to it, with
// the code point when all of them came. ICU shows each such prefix that breaks off as one U+FFFD
// (the maximal subpart of the Unicode Standard's chapter 3) and goes on at the byte that broke it.
struct Sequence {
    qsizetype used;
    bool whole;
    char32_t code;
};

Sequence readSequence(QByteArrayView bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const Lead expected = leadOf(lead);
    if (expected.length == 0) {
        return {1, false, 0};
    }
    char32_t code = lead & (0x7F >> expected.length);
    for (qsizetype at = 1; at < expected.length; ++at) {
        if (at >= bytes.size()) {
            return {at, false, 0};
        }
        const auto next = static_cast<unsigned char>(bytes[at]);
        const int low = at == 1 ? expected.low : 0x80;
        const int high = at == 1 ? expected.high : 0xBF;
        if (next < low || next > high) {
            return {at, false, 0};
        }
        code = (code << 6) | (next & 0x3F);
    }
    return {expected.length, true, code};
}

} // namespace

char16_t RowText::markFor(char16_t c) {
    switch (c) {
    case u'\r':
        return carriageReturnMark;
    case u'\u2028':
        return lineSeparatorMark;
    case u'\u2029':
        return paragraphSeparatorMark;
    case u'\uFDD0':
    case u'\uFDD1':
        return frameMark;
    case u'\x1B':
        return escapeMark;
    default:
        return c;
    }
}

RowText RowText::decode(QByteArrayView bytes) {
    RowTextBuilder builder;
    builder.appendDecoded(bytes, 0);
    return std::move(builder).finish(bytes.size());
}

qsizetype RowText::byteOf(qsizetype unit) const {
    if (starts.isEmpty()) {
        return 0;
    }
    return starts[std::clamp<qsizetype>(unit, 0, shown.size())];
}

qsizetype RowText::unitOf(qsizetype byte) const {
    if (starts.isEmpty()) {
        return 0;
    }
    // The last entry, byteCount(), is never below a byte within range, so the search ends there.
    const auto found = std::lower_bound(starts.cbegin(), starts.cend() - 1, byte);
    return found - starts.cbegin();
}

void RowTextBuilder::appendDecoded(QByteArrayView bytes, qsizetype at) {
    if (bytes.isEmpty()) {
        return;
    }
    if (childOutputIsUtf8()) {
        appendUtf8(bytes, at);
    } else {
        appendLocal(bytes, at);
    }
}

void RowTextBuilder::appendCharacter(char16_t c, qsizetype at) {
    row.shown += QChar(c);
    row.starts += at;
}

RowText RowTextBuilder::finish(qsizetype byteCount) && {
    row.starts += byteCount;
    return std::move(row);
}

void RowTextBuilder::appendUtf8(QByteArrayView bytes, qsizetype at) {
    row.shown.reserve(row.shown.size() + bytes.size());
    row.starts.reserve(row.starts.size() + bytes.size() + 1);
    for (qsizetype from = 0; from < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[from]);
        if (byte < 0x80) {
            from = appendAscii(bytes, from, at);
            continue;
        }
        const Sequence sequence = readSequence(bytes.sliced(from));
        appendCodePoint(sequence.whole ? sequence.code : replacement, at + from);
        from += sequence.used;
    }
}

// The ASCII bytes from `from` on, in one go up to the first that needs a mark; returns where
// they end.
qsizetype RowTextBuilder::appendAscii(QByteArrayView bytes, qsizetype from, qsizetype at) {
    const auto plain = [](char byte) {
        return static_cast<unsigned char>(byte) < 0x80 && byte != '\r' && byte != '\x1B';
    };
    qsizetype end = from;
    while (end < bytes.size() && plain(bytes[end])) {
        ++end;
    }
    if (end == from) {
        appendCharacter(RowText::markFor(char16_t(bytes[from])), at + from);
        return from + 1;
    }
    row.shown.append(QLatin1StringView(bytes.sliced(from, end - from)));
    const qsizetype first = row.starts.size();
    row.starts.resize(first + end - from);
    std::iota(row.starts.begin() + first, row.starts.end(), at + from);
    return end;
}

// Any other encoding goes through its decoder one byte at a time: the characters that a byte
// completes came from the bytes since the last that completed one.
void RowTextBuilder::appendLocal(QByteArrayView bytes, qsizetype at) {
    QStringDecoder decoder = childOutputDecoder();
    qsizetype characterStart = 0;
    for (qsizetype from = 0; from < bytes.size(); ++from) {
        const QString piece = decoder.decode(bytes.sliced(from, 1));
        if (!piece.isEmpty()) {
            appendCompleted(piece, at + characterStart, at + from, bytes[from] == '\x1A');
            characterStart = from + 1;
        }
    }
    const qsizetype rest = at + characterStart;
    appendCompleted(localText::finish(decoder), rest, rest, false);
}

// What one byte completed. More than one character means the decoder gave up the bytes before
// it, from `start` on: all but the last character came from them, the last from the byte
// itself, at `last`. ICU's converters give up bytes as U+001A (SUB), which shows as U+FFFD
// unless it is the child's own SUB byte.
void RowTextBuilder::appendCompleted(const QString& piece, qsizetype start, qsizetype last,
                                     bool lastIsSub) {
    const bool endsInPair = piece.size() >= 2 && piece.back().isLowSurrogate();
    const qsizetype lastCharacter = piece.size() - (endsInPair ? 2 : 1);
    for (qsizetype unit = 0; unit < piece.size(); ++unit) {
        const bool isLast = unit >= lastCharacter;
        char16_t c = piece[unit].unicode();
        if (c == u'\x1A' && !(isLast && lastIsSub)) {
            c = replacement;
        }
        appendCharacter(RowText::markFor(c), isLast && lastCharacter > 0 ? last : start);
    }
}

void RowTextBuilder::appendCodePoint(char32_t code, qsizetype at) {
    if (code < 0x10000) {
        appendCharacter(RowText::markFor(char16_t(code)), at);
        return;
    }
    appendCharacter(QChar::highSurrogate(code), at);
    appendCharacter(QChar::lowSurrogate(code), at);
}
