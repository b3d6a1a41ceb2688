#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// A child's row, or a slice of one, as the eye reads it: its bytes decoded in the encoding of the
// child's output (the locale's codeset on POSIX, the console's code page on Windows), with the
// map from each shown character back to the bytes it came from, and back.
//
// Characters that would break a row when drawn, and the escape byte, show as marks: symbols that
// the desktop's common sans fonts all draw. Bytes that make no character show as U+FFFD, one for
// each maximal ill-formed part of a UTF-8 sequence, as ICU's decoder gives them. Bytes may also be
// hidden (the escape sequences of AnsiText): they show as nothing, and the map steps over them.
class RowText {
  public:
    // The marks and the characters they stand for.
    static constexpr char16_t carriageReturnMark = u'\u2190';     // LEFTWARDS ARROW
    static constexpr char16_t lineSeparatorMark = u'\u2193';      // DOWNWARDS ARROW
    static constexpr char16_t paragraphSeparatorMark = u'\u00B6'; // PILCROW SIGN
    static constexpr char16_t frameMark = u'\u00A4';              // CURRENCY SIGN, for U+FDD0/1
    static constexpr char16_t escapeMark = u'\u25CA';             // LOZENGE
    // The mark shown for `c`, or `c` itself when it needs none.
    static char16_t markFor(char16_t c);

    RowText() = default;
    // `bytes` as shown, each byte shown; a character cut by the end shows as U+FFFD.
    static RowText decode(QByteArrayView bytes);

    const QString& text() const { return shown; }
    // The number of bytes the text was made of, hidden ones included.
    qsizetype byteCount() const { return starts.isEmpty() ? 0 : starts.last(); }
    // The offset of the first byte of the character that UTF-16 unit `unit` belongs to; both
    // units of a surrogate pair give the same. text().size() gives byteCount(). Out of range: the
    // nearest end.
    qsizetype byteOf(qsizetype unit) const;
    // The first unit whose character starts at or after `byte`: the character that starts there,
    // the next one shown after hidden bytes or after a byte inside a character. byteCount() and
    // beyond give text().size().
    qsizetype unitOf(qsizetype byte) const;

  private:
    friend class RowTextBuilder;
    QString shown;
    // starts[i]: the first byte of the character of unit i; one more entry, byteCount(), at the
    // end.
    QList<qsizetype> starts;
};

// Builds a row text piece by piece, in the order of the bytes.
class RowTextBuilder {
  public:
    // Decodes `bytes`, which start at byte `at` of the row, and shows them.
    void appendDecoded(QByteArrayView bytes, qsizetype at);
    // Shows one character for the bytes from `at` on.
    void appendCharacter(char16_t c, qsizetype at);
    // The text so far, in UTF-16 units.
    qsizetype size() const { return row.shown.size(); }
    // Ends the text: bytes after what was shown, up to `byteCount`, are hidden.
    RowText finish(qsizetype byteCount) &&;

  private:
    void appendUtf8(QByteArrayView bytes, qsizetype at);
    qsizetype appendAscii(QByteArrayView bytes, qsizetype from, qsizetype at);
    void appendLocal(QByteArrayView bytes, qsizetype at);
    void appendCompleted(const QString& piece, qsizetype start, qsizetype last, bool lastIsSub);
    void appendCodePoint(char32_t code, qsizetype at);
    RowText row;
};
