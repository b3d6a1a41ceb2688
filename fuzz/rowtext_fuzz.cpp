// Feeds arbitrary rows to the row decoder and the escape-sequence reader, the row cut in two at a
// place the first byte picks, as a row of the program's own cuts a child's line. Checks what the
// view relies on: the byte map is in range and in order both ways, every character leads back
// to its own first byte, nothing shows more characters than bytes, the style runs cover the text,
// without an escape byte the reader shows exactly what the decoder shows, and the state read
// without the text, piece by piece, is the state of reading the row whole.
#include "AnsiText.h"
#include "Invariant.h"
#include "RowText.h"

#include <QByteArrayView>
#include <cstdint>

namespace {

void checkMap(const RowText& row, qsizetype byteCount) {
    const QString& text = row.text();
    if (row.byteCount() != byteCount || row.byteOf(text.size()) != byteCount) {
        fail("the map does not end at the row's end");
    }
    if (text.size() > byteCount) {
        fail("more units shown than bytes");
    }
    for (qsizetype unit = 0; unit < text.size(); ++unit) {
        const qsizetype byte = row.byteOf(unit);
        if (byte < 0 || byte >= byteCount || byte > row.byteOf(unit + 1)) {
            fail("a unit's byte is out of range or out of order");
        }
        const bool lowSurrogate = text[unit].isLowSurrogate();
        if (row.unitOf(byte) != (lowSurrogate ? unit - 1 : unit)) {
            fail("a character's first byte does not lead back to it");
        }
    }
    qsizetype before = 0;
    for (qsizetype byte = 0; byte <= byteCount + 1; ++byte) {
        const qsizetype unit = row.unitOf(byte);
        if (unit < before || unit > text.size()) {
            fail("bytes lead to units out of range or out of order");
        }
        before = unit;
    }
}

// Shown characters, bar a surrogate pair's second unit, each have bytes of their own.
void checkDistinctBytes(const RowText& row) {
    for (qsizetype unit = 1; unit < row.text().size(); ++unit) {
        if (!row.text()[unit].isLowSurrogate() && row.byteOf(unit) == row.byteOf(unit - 1)) {
            fail("two characters share a first byte");
        }
    }
}

void checkRuns(const AnsiRow& row) {
    qsizetype next = 0;
    for (qsizetype index = 0; index < row.runs.size(); ++index) {
        const AnsiRun& run = row.runs[index];
        if (run.start != next || run.length <= 0) {
            fail("the runs leave a gap, overlap or are empty");
        }
        if (index > 0 && row.runs[index - 1].style == run.style) {
            fail("two neighbouring runs have one style");
        }
        next = run.start + run.length;
    }
    if (next != row.text.text().size()) {
        fail("the runs do not cover the text");
    }
}

void checkAnsi(QByteArrayView bytes, const AnsiState& start, const RowText& plain) {
    const AnsiRow row = readAnsiRow(bytes, start);
    checkMap(row.text, bytes.size());
    checkDistinctBytes(row.text);
    checkRuns(row);
    if (row.text.text().size() > plain.text().size()) {
        fail("hiding sequences showed more than the plain row");
    }
    if (!start.inSequence() && !bytes.contains('\x1B') && row.text.text() != plain.text()) {
        fail("a row without an escape byte reads otherwise than it decodes");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = data[0] % (input.size() + 1);
    const QByteArrayView first = input.first(cut);
    const QByteArrayView second = input.sliced(cut);

    const RowText whole = RowText::decode(input);
    checkMap(whole, input.size());
    checkDistinctBytes(whole);
    checkAnsi(input, {}, whole);

    const AnsiRow head = readAnsiRow(first);
    const RowText tail = RowText::decode(second);
    checkAnsi(second, head.end, tail);
    checkAnsi(second, head.end.nextLine(), tail);
    // The state alone, as the view reads it over the pieces a long row is held in.
    if (ansiStateAfter(second, ansiStateAfter(first)) != readAnsiRow(input).end) {
        fail("the state read in two pieces is not the state of the whole row");
    }
    return 0;
}
