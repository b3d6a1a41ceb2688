/*
 * Turns one row of the child's bytes into text, either for drawing or for copying. Both paths
 * decode with RowText, or with readAnsiRow when colours are on, and rely on its map from
 * characters to bytes: drawing stores that map in byteAt, which characterAt searches, while
 * copying uses it to find the bytes behind each mark. Nothing is kept between calls; escape state
 * from earlier rows comes in only as an argument.
 */
#include "ShownRow.h"

#include "AnsiText.h"
#include "LocalText.h"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <algorithm>

namespace {

// The colour a terminal's name stands for; invalid for the view's own.
QColor colourOf(const AnsiColour& colour, bool bold) {
    switch (colour.kind) {
    case AnsiColour::Kind::standard:
        break;
    case AnsiColour::Kind::palette: {
        // Bold makes the 8 normal colours bright, as in xterm.
        const int index = bold && colour.index < 8 ? colour.index + 8 : colour.index;
        const AnsiColour rgb = AnsiColour::fromPalette(index).asRgb();
        return QColor(rgb.red, rgb.green, rgb.blue);
    }
    case AnsiColour::Kind::rgb:
        return QColor(colour.red, colour.green, colour.blue);
    }
    return {};
}

QTextCharFormat formatOf(const AnsiStyle& style, const QPalette& palette) {
    QTextCharFormat format;
    const bool bold = style.has(AnsiStyle::bold);
    QColor foreground = colourOf(style.foreground, bold);
    QColor background = colourOf(style.background, false);
    // An invalid colour means the view's own, so the swap comes first and the gaps are filled
    // after it: plain text turns into Base on Text. Bold has already brightened the foreground,
    // which here becomes the background.
    if (style.has(AnsiStyle::inverse)) {
        std::swap(foreground, background);
        foreground = foreground.isValid() ? foreground : palette.color(QPalette::Base);
        background = background.isValid() ? background : palette.color(QPalette::Text);
    }
    if (foreground.isValid()) {
        format.setForeground(foreground);
    }
    if (background.isValid()) {
        format.setBackground(background);
    }
    if (bold) {
        format.setFontWeight(QFont::Bold);
    }
    format.setFontUnderline(style.has(AnsiStyle::underline));
    return format;
}

ShownRow fromRowText(const RowText& text, qsizetype firstByte) {
    ShownRow shown;
    shown.text = text.text();
    shown.byteAt.reserve(shown.text.size() + 1);
    // Runs one step past the last character to store the end offset: "ab" with firstByte 100 gives
    // 100, 101, 102.
    for (qsizetype unit = 0; unit <= shown.text.size(); ++unit) {
        shown.byteAt << firstByte + text.byteOf(unit);
    }
    return shown;
}

// The character a mark stands for, from the bytes it was made of; the mark itself when the
// child wrote it.
QChar original(QChar shown, QByteArrayView bytes) {
    // `bytes` runs on to the end of the row, not just of this character, so only its beginning is
    // tested.
    if (bytes.isEmpty()) {
        return shown;
    }
    if (bytes[0] == '\r' || bytes[0] == '\x1B') {
        return QChar(bytes[0]);
    }
    if (bytes.startsWith("\xE2\x80\xA8") || bytes.startsWith("\xE2\x80\xA9") ||
        bytes.startsWith("\xEF\xB7\x90") || bytes.startsWith("\xEF\xB7\x91")) {
        return QString::fromUtf8(bytes.first(3)).at(0);
    }
    return shown;
}

bool isMark(QChar c) {
    for (char16_t mark : {u'\r', u'\u2028', u'\u2029', u'\uFDD0', u'\x1B'}) {
        if (c == QChar(RowText::markFor(mark))) {
            return true;
        }
    }
    return false;
}

} // namespace

// Needs byteAt in ascending order. With offsets 0, 1, 3 for two characters, byte 1 gives 1, byte 2
// gives 2, and byte 9 is found at 3 and cut to 2.
qsizetype ShownRow::characterAt(qsizetype byte) const {
    const auto found = std::lower_bound(byteAt.cbegin(), byteAt.cend(), byte);
    return std::min<qsizetype>(found - byteAt.cbegin(), text.size());
}

ShownRow showChildBytes(QByteArrayView bytes, bool colours, const QPalette& palette,
                        qsizetype firstByte, const AnsiState& start) {
    if (!colours) {
        return fromRowText(RowText::decode(bytes), firstByte);
    }
    const AnsiRow row = readAnsiRow(bytes, start);
    ShownRow shown = fromRowText(row.text, firstByte);
    for (const AnsiRun& run : row.runs) {
        // Runs in the default style get no format.
        if (run.style != AnsiStyle{}) {
            shown.formats.append({int(run.start), int(run.length), formatOf(run.style, palette)});
        }
    }
    return shown;
}

QString copiedChildText(QByteArrayView bytes, bool colours) {
    // Printable ASCII is itself in every codeset the child may speak, and holds no marks:
    // rows of it, most rows of most output, need no decoding.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return QString::fromLatin1(bytes);
    }
    const RowText text = colours ? readAnsiRow(bytes).text : RowText::decode(bytes);
    QString copied = text.text();
    // One unit replaces one unit, so the indices still fit text.byteOf.
    for (qsizetype unit = 0; unit < copied.size(); ++unit) {
        if (isMark(copied[unit])) {
            copied[unit] = original(copied[unit], bytes.sliced(text.byteOf(unit)));
        }
    }
    return copied;
}

qsizetype unfinishedTail(QByteArrayView bytes) {
    if (!childOutputIsUtf8()) {
        return 0;
    }
    // A UTF-8 character has at most four bytes, so an unfinished one has at most three here.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte: the lead is further back
        }
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 1;
        // E2 82 stops at back 2 with length 3, so 2 bytes wait; with AC after them back is 3 and
        // none do.
        return length > back ? back : 0;
    }
    return 0;
}
