// Plays arbitrary output, notes, sent lines, ends of runs and clears into a transcript with a
// small bound, and the same into a plain model that keeps every row as a string and never drops.
// Checks after each step that the transcript holds the newest rows of the plain model as they
// are (the oldest of them perhaps without its beginning), that the header counts what went,
// that saving gives the child's newest bytes exactly, and that the memory stays in the bound;
// at the end, that find agrees with a plain search of the rows held.
#include "Invariant.h"
#include "PolishCounts.h"
#include "Transcript.h"

#include <QBuffer>
#include <QLocale>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using Kind = Transcript::RowKind;
using End = Transcript::RowEnd;
using Position = Transcript::Position;

struct PlainRow {
    Kind kind;
    // The child's bytes with the ending, or the text of a row of the program's own.
    std::string bytes;
    End end;
    std::uint32_t run;
    qint64 time;
};

// Every row ever added since the last clear, cut as the transcript's header says rows are cut.
struct PlainModel {
    std::vector<PlainRow> rows;
    std::uint32_t run = 0;
    bool runEnded = false;
    qint64 appended = 0;

    bool lastOpen() const { return !rows.empty() && rows.back().end == End::open; }

    void output(const std::string& bytes, qint64 time) {
        if (bytes.empty()) {
            return;
        }
        if (runEnded) {
            ++run;
            runEnded = false;
        }
        appended += qint64(bytes.size());
        for (char byte : bytes) {
            if (!lastOpen()) {
                rows.push_back({Kind::child, {}, End::open, run, time});
            }
            PlainRow& row = rows.back();
            row.bytes += byte;
            if (byte == '\n') {
                const bool crLf = row.bytes.size() >= 2 && row.bytes[row.bytes.size() - 2] == '\r';
                row.end = crLf ? End::crLineFeed : End::lineFeed;
            }
        }
    }
    void own(Kind kind, const std::string& text, qint64 time) {
        if (lastOpen()) {
            rows.back().end = End::joined;
        }
        rows.push_back({kind, text, End::lineFeed, run, time});
    }
    void endRun() {
        if (lastOpen()) {
            rows.back().end = End::joined;
        }
        runEnded = true;
    }
    // Whether row `index` is the last piece of its line, so that its going ends a whole line.
    bool endsLine(std::size_t index) const {
        const PlainRow& row = rows[index];
        if (row.kind != Kind::child || row.end != End::joined) {
            return true;
        }
        for (std::size_t next = index + 1; next < rows.size(); ++next) {
            if (rows[next].kind == Kind::child) {
                return rows[next].run != row.run;
            }
        }
        return run != row.run || runEnded;
    }
    // What a row shows: the bytes without the line feed or CR LF that ended it.
    static std::string shown(const PlainRow& row, std::size_t cut) {
        std::string bytes = row.bytes.substr(cut);
        const std::size_t ending = row.kind != Kind::child      ? 0
                                   : row.end == End::lineFeed   ? 1
                                   : row.end == End::crLineFeed ? 2
                                                                : 0;
        return bytes.substr(0, bytes.size() - std::min(ending, bytes.size()));
    }
};

// Reads the fuzzer's input a byte at a time, zeros past its end.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    // Bytes rich in what matters: line feeds, CRs, both halves of UTF-8 letters, escapes.
    std::string bytes(std::size_t count, bool raw) {
        static const char alphabet[] = {'\n', '\r', 'a', 'B', '\xc5', '\xbc', '\x1b', '['};
        std::string out;
        for (std::size_t i = 0; i < count && more(); ++i) {
            const std::uint8_t byte = next();
            out += raw ? char(byte) : alphabet[byte % sizeof alphabet];
        }
        return out;
    }
};

std::string headerFor(qint64 lines, bool nextCut, qint64 bytes) {
    if (lines == 0) {
        return ("Z widoku usunięto początek najstarszego wiersza (" + polishByteCount(bytes) + ").")
            .toStdString();
    }
    return ("Z widoku usunięto najstarsze wiersze: " + QLocale(QLocale::Polish).toString(lines) +
            (nextCut ? QString::fromUtf8(" oraz początek następnego") : QString()) + " (" +
            polishByteCount(bytes) + ").")
        .toStdString();
}

// The rows the transcript holds, as the plain model has them: its newest, the first of them
// perhaps cut. Fills `shown` with each row's text, the header's first.
void checkHeld(const Transcript& transcript, const PlainModel& plain,
               std::vector<std::string>& shown) {
    const bool header = transcript.rowCount() > 0 && transcript.kind(0) == Kind::header;
    const std::size_t held = std::size_t(transcript.rowCount()) - (header ? 1 : 0);
    if (held > plain.rows.size() || (held == 0 && !plain.rows.empty())) {
        fail("rows held that never came, or none of those that came");
    }
    const std::size_t gone = plain.rows.size() - held;
    if (transcript.rowsDropped() != qint64(gone)) {
        fail("rowsDropped does not count the rows that went");
    }
    shown.clear();
    if (header) {
        shown.push_back(transcript.rowBytes(0).toStdString());
    }
    std::string childBytes;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < held; ++i) {
        const PlainRow& row = plain.rows[gone + i];
        const qsizetype at = qsizetype(i) + (header ? 1 : 0);
        const QByteArray bytes = transcript.childBytes(at);
        if (i == 0 && row.kind == Kind::child) {
            // The oldest row may have lost its beginning.
            cut = row.bytes.size() - std::size_t(bytes.size());
            if (bytes.size() > qsizetype(row.bytes.size()) ||
                row.bytes.substr(cut) != bytes.toStdString()) {
                fail("the oldest row held is not the tail of its row");
            }
        } else if (row.kind == Kind::child && bytes.toStdString() != row.bytes) {
            fail("a child row's bytes differ");
        }
        const std::string text = PlainModel::shown(row, i == 0 ? cut : 0);
        // A CR LF cut between its CR and its LF is an LF alone.
        const End end = i == 0 && row.end == End::crLineFeed && row.bytes.size() - cut < 2
                            ? End::lineFeed
                            : row.end;
        if (transcript.kind(at) != row.kind || transcript.end(at) != end ||
            transcript.rowRun(at) != row.run || transcript.rowTime(at) != row.time ||
            transcript.rowBytes(at).toStdString() != text) {
            fail("a row's kind, end, run, time or text differs");
        }
        shown.push_back(text);
        if (row.kind == Kind::child) {
            childBytes += bytes.toStdString();
        }
    }
    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    if (!transcript.writeChildBytes(saved) || saved.data().toStdString() != childBytes) {
        fail("saving does not give the child bytes held");
    }
    if (transcript.childBytesAppended() != plain.appended ||
        transcript.droppedBytes() + qint64(childBytes.size()) != plain.appended) {
        fail("the bytes held and the bytes that went are not the bytes that came");
    }

    qint64 lines = 0;
    bool nextCut = cut > 0;
    for (std::size_t i = 0; i < gone; ++i) {
        if (plain.endsLine(i)) {
            ++lines;
        }
        if (plain.rows[i].kind == Kind::child) {
            nextCut = !plain.endsLine(i);
        }
    }
    nextCut = nextCut || cut > 0;
    if (transcript.droppedLines() != lines) {
        fail("droppedLines does not count the whole lines that went");
    }
    if (header != (lines > 0 || nextCut) ||
        (header && shown[0] != headerFor(lines, nextCut, transcript.droppedBytes()))) {
        fail("the header does not tell what went");
    }
    if (transcript.memoryUsed() > transcript.bound()) {
        fail("the memory passed the bound");
    }
}

unsigned char lower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool matchesAt(const std::string& row, std::size_t at, const std::string& needle,
               bool caseSensitive) {
    if (at + needle.size() > row.size()) {
        return false;
    }
    for (std::size_t i = 0; i < needle.size(); ++i) {
        const auto a = static_cast<unsigned char>(row[at + i]);
        const auto b = static_cast<unsigned char>(needle[i]);
        if (caseSensitive ? a != b : lower(a) != lower(b)) {
            return false;
        }
    }
    return true;
}

// Every place in row order, from `from` on, wrapping, as a plain walk.
std::optional<Position> plainFind(const std::vector<std::string>& rows, const std::string& needle,
                                  Position from, bool forward, bool caseSensitive) {
    std::vector<Position> places;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t at = 0; at + needle.size() <= rows[row].size(); ++at) {
            if (matchesAt(rows[row], at, needle, caseSensitive)) {
                places.push_back({qsizetype(row), qsizetype(at)});
            }
        }
    }
    const auto before = [](Position a, Position b) {
        return a.row < b.row || (a.row == b.row && a.byte < b.byte);
    };
    if (places.empty() || needle.empty()) {
        return std::nullopt;
    }
    if (forward) {
        for (const Position& place : places) {
            if (!before(place, from)) {
                return place;
            }
        }
        return places.front();
    }
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
        if (before(*place, from)) {
            return *place;
        }
    }
    return places.back();
}

// A row's length and slices are those of its text, for slices inside, over and before the row:
// a few rows and places after each step, chosen by the step's number so as not to use input.
void checkSlices(const Transcript& transcript, const std::vector<std::string>& shown, int step) {
    for (std::size_t round = 0; round < 3 && !shown.empty(); ++round) {
        const std::size_t pick = std::size_t(step) * 3 + round;
        const std::size_t row = (pick * 7919) % shown.size();
        const std::string& text = shown[row];
        const auto from = qsizetype((pick * 31) % (text.size() + 2)) - 1;
        const auto length = qsizetype((pick * 17) % (text.size() + 2));
        // The part of the text that [from, from + length) covers.
        const auto size = qsizetype(text.size());
        const qsizetype first = std::clamp<qsizetype>(from, 0, size);
        const qsizetype last = std::clamp<qsizetype>(from + length, first, size);
        const std::string wanted = text.substr(std::size_t(first), std::size_t(last - first));
        if (transcript.rowLength(qsizetype(row)) != size ||
            transcript.rowSlice(qsizetype(row), from, length).toStdString() != wanted) {
            fail("a row's length or slice differs from its text");
        }
    }
}

void checkFind(const Transcript& transcript, const std::vector<std::string>& shown, Input& input) {
    if (shown.empty()) {
        return;
    }
    for (int round = 0; round < 4; ++round) {
        // A needle from a row held, so that it is found, or from the input, so that it may not.
        const std::string& source = shown[input.next() % shown.size()];
        std::string needle;
        if (input.next() % 2 == 0 && !source.empty()) {
            const std::size_t at = input.next() % source.size();
            needle = source.substr(at, 1 + input.next() % 6);
        } else {
            needle = input.bytes(1 + input.next() % 3, false);
        }
        const std::uint8_t flags = input.next();
        const std::size_t row = input.next() % shown.size();
        const Position from{qsizetype(row), qsizetype(input.next() % (shown[row].size() + 1))};
        const bool forward = (flags & 1) != 0;
        const bool caseSensitive = (flags & 2) != 0;
        if (transcript.find(QByteArrayView(needle), from, forward, caseSensitive) !=
            plainFind(shown, needle, from, forward, caseSensitive)) {
            fail("find differs from a plain search of the rows held");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input{data, size};
    Transcript transcript(std::size_t(4096) << (input.next() % 3));
    PlainModel plain;
    std::vector<std::string> shown;
    qint64 time = 1'000'000;
    for (int step = 0; input.more() && step < 400; ++step) {
        const std::uint8_t action = input.next();
        time += action % 3;
        switch (action % 8) {
        case 0:
        case 1:
        case 2: {
            const std::string bytes = input.bytes(input.next() % 48, action & 0x80);
            transcript.appendOutput(bytes, time);
            plain.output(bytes, time);
            break;
        }
        case 3: {
            // Much at once, so that the bound is reached: one piece many times over.
            const std::string piece = input.bytes(1 + input.next() % 16, false);
            std::string bytes;
            for (int i = 0; i < 64 + (action >> 3) * 8; ++i) {
                bytes += piece;
            }
            transcript.appendOutput(bytes, time);
            plain.output(bytes, time);
            break;
        }
        case 4:
        case 5: {
            const std::string text = input.bytes(input.next() % 12, false);
            // Text of the program's own is Unicode: what the transcript keeps is its UTF-8.
            const QString own = QString::fromLatin1(text.data(), qsizetype(text.size()));
            const Kind kind = action % 8 == 4 ? Kind::note : Kind::sent;
            kind == Kind::note ? transcript.appendNote(own, time)
                               : transcript.appendSent(own, time);
            plain.own(kind, own.toUtf8().toStdString(), time);
            break;
        }
        case 6:
            transcript.endRun();
            plain.endRun();
            break;
        default:
            if ((action >> 3) % 8 == 0) {
                transcript.clear();
                plain = PlainModel();
            }
            break;
        }
        checkHeld(transcript, plain, shown);
        checkSlices(transcript, shown, step);
    }
    checkFind(transcript, shown, input);
    return 0;
}
