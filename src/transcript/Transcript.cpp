#include "Transcript.h"

#include "ByteStore.h"
#include "Needle.h"
#include "PolishCounts.h"
#include "RowIndex.h"

#include <QIODevice>
#include <QLocale>
#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <tuple>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this a bound could not hold one block of bytes and one of the index.
constexpr std::size_t smallestBound = 4096;
// The system's large blocks, for the default bound and larger ones.
constexpr std::size_t largestByteBlock = platform::largeBlockSize;
constexpr std::size_t largestIndexBlockRows = platform::largeBlockSize / sizeof(IndexedRow);
// When the bound is passed, this share of it goes at once, so that dropping is amortised.
constexpr std::size_t dropShare = 16;
// A backward find looks for the last match in windows of this size, going back.
constexpr std::uint64_t backwardWindow = std::uint64_t(4) << 20;

// Blocks are a small share of the bound, so that what a block holds beyond its rows is too.
std::size_t byteBlockFor(std::size_t bound) {
    return std::clamp(std::bit_floor(bound / 64), std::size_t(64), largestByteBlock);
}

std::size_t indexBlockLog2For(std::size_t bound) {
    const std::size_t rows = std::bit_floor(bound / 64 / sizeof(IndexedRow));
    return std::size_t(std::countr_zero(std::clamp(rows, std::size_t(4), largestIndexBlockRows)));
}

// The places of `wanted` among the next group of bytes, one bit for each (bitsPerByte apart),
// lowest first: sixteen at a time with SSE2, eight by plain arithmetic elsewhere.
#if defined(__SSE2__)
constexpr std::size_t groupBytes = 16;
constexpr unsigned bitsPerByte = 1;
template <char wanted> std::uint64_t bytesIn(const char* group) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted))));
}
#else
constexpr std::size_t groupBytes = 8;
constexpr unsigned bitsPerByte = 8;
template <char wanted> std::uint64_t bytesIn(const char* group) {
    constexpr std::uint64_t wantedBytes = 0x0101010101010101ULL * std::uint8_t(wanted);
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
    std::uint64_t word;
    std::memcpy(&word, group, 8);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    const std::uint64_t diff = word ^ wantedBytes;
    // The top bit of each byte that was the one wanted, and of no other.
    return ~(((diff & low7) + low7) | diff | low7);
}
#endif

// The ending of a child's row whose line feed is data[lineFeed], the first byte of an append
// excepted, whose CR may have come before: a CR before it makes it a CR LF. The byte before
// an empty row's line feed is the line feed before, never a CR.
unsigned endAt(const char* data, std::size_t lineFeed) {
    return unsigned(Transcript::RowEnd::lineFeed) + unsigned(data[lineFeed - 1] == '\r');
}

// Writes the child rows of an append into the room at the end of an index, a block at a time.
class RowWriter {
  public:
    RowWriter(RowIndex& rows, std::uint64_t start) : rows(rows), start(start) {}
    ~RowWriter() { rows.added(std::size_t(next - first)); }
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // A row for every line that ends in data[from, size); the start of what follows the last.
    // Rows of a few bytes come thousands to an append: each costs a few instructions, without
    // a branch of its own while the block has room for a whole group.
    std::size_t writeLines(const char* data, std::size_t size, std::size_t from) {
        std::size_t rowStart = from;
        std::size_t at = from;
        while (at + groupBytes <= size) {
            const std::uint64_t hits = bytesIn<'\n'>(data + at);
            if (hits == 0) {
                // A long row: the system's search goes faster over it.
                const void* found = std::memchr(data + at, '\n', size - at);
                at = found == nullptr ? size : std::size_t(static_cast<const char*>(found) - data);
                continue;
            }
            makeRoom();
            // Nearly every group holds no CR, nor has one just before: its rows end alike.
            const bool plain = bytesIn<'\r'>(data + at) == 0 && (at == 0 || data[at - 1] != '\r');
            if (plain && std::size_t(end - next) >= groupBytes) {
                next = writePlainGroup(at, hits, rowStart, next);
            } else if (std::size_t(end - next) >= groupBytes) {
                next = writeGroup(data, at, hits, rowStart, next);
            } else {
                writeEach(data, at, hits, rowStart);
            }
            at += groupBytes;
        }
        return writeLastLines(data, size, at, rowStart);
    }
    // The rows of the bytes after the last whole group, one byte at a time.
    std::size_t writeLastLines(const char* data, std::size_t size, std::size_t at,
                               std::size_t rowStart) {
        for (; at < size; ++at) {
            if (data[at] == '\n') {
                write(IndexedRow(start + rowStart, childKind, endAt(data, at)));
                rowStart = at + 1;
            }
        }
        return rowStart;
    }
    void write(const IndexedRow& row) {
        makeRoom();
        *next++ = row;
    }

  private:
    static constexpr unsigned childKind = unsigned(Transcript::RowKind::child);

    // The rows of the line feeds `hits` of the group at data[at], into room enough for all; the
    // place after the last. Locals only, so that the loop keeps everything in registers.
    IndexedRow* writeGroup(const char* data, std::size_t at, std::uint64_t hits,
                           std::size_t& rowStart, IndexedRow* out) const {
        std::size_t begin = rowStart;
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t lineFeed = at + std::size_t(std::countr_zero(hits)) / bitsPerByte;
            *out++ = IndexedRow(start + begin, childKind, endAt(data, lineFeed));
            begin = lineFeed + 1;
        }
        rowStart = begin;
        return out;
    }
    IndexedRow* writePlainGroup(std::size_t at, std::uint64_t hits, std::size_t& rowStart,
                                IndexedRow* out) const {
        constexpr auto lineFeed = unsigned(Transcript::RowEnd::lineFeed);
        // The row after the group's byte i starts at at + i + 1: a shift and an add from this.
        const IndexedRow afterFirst(start + at + 1, childKind, lineFeed);
        IndexedRow row(start + rowStart, childKind, lineFeed);
        std::size_t last = 0;
        for (; hits != 0; hits &= hits - 1) {
            *out++ = row;
            last = std::size_t(std::countr_zero(hits)) / bitsPerByte;
            row = afterFirst.movedBy(last);
        }
        rowStart = at + last + 1;
        return out;
    }
    void writeEach(const char* data, std::size_t at, std::uint64_t hits, std::size_t& rowStart) {
        for (; hits != 0; hits &= hits - 1) {
            const std::size_t lineFeed = at + std::size_t(std::countr_zero(hits)) / bitsPerByte;
            write(IndexedRow(start + rowStart, childKind, endAt(data, lineFeed)));
            rowStart = lineFeed + 1;
        }
    }

    void makeRoom() {
        if (next == end) {
            rows.added(std::size_t(next - first));
            std::tie(first, end) = rows.room();
            next = first;
        }
    }

    RowIndex& rows;
    // The store's offset of data[0].
    std::uint64_t start;
    IndexedRow* first = nullptr;
    IndexedRow* next = nullptr;
    IndexedRow* end = nullptr;
};

} // namespace

QString polishByteCount(qint64 count) {
    const QString number = QLocale(QLocale::Polish).toString(count);
    const qint64 units = count % 10;
    const qint64 tens = count % 100;
    if (count == 1) {
        return number + QString::fromUtf8(" bajt");
    }
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
        return number + QString::fromUtf8(" bajty");
    }
    return number + QString::fromUtf8(" bajtów");
}

struct Transcript::Store {
    explicit Store(std::size_t bound)
        : bound(std::max(bound, smallestBound)), bytes(byteBlockFor(this->bound)),
          rows(indexBlockLog2For(this->bound)) {}

    std::size_t bound;
    // The child's bytes and the text of the program's own rows, in the order they came.
    ByteStore bytes;
    RowIndex rows;
    RowStamps stamps;
    bool timeBaseSet = false;
    qint64 timeBase = 0;
    std::uint32_t run = 0;
    // endRun() came: the next output starts the next run.
    bool runEnded = false;
    // A row of the program's own ended the open line for the eye: the rest continues it.
    bool lineContinues = false;
    // The absolute number of the row that was open then.
    qint64 joinedRow = 0;
    qint64 linesGone = 0;
    qint64 bytesGone = 0;
    // The first line held, or the next one to come, lost its beginning.
    bool lineStartGone = false;
    qint64 rowsGone = 0;
    qint64 appended = 0;
    // The absolute numbers of the rows that are not a child's plain rows, in order: rows of the
    // program's own and joined rows. Dropping counts what went by these alone, without reading
    // the plain rows, which are nearly all.
    std::deque<qint64> unusualRows;

    bool hasHeader() const { return linesGone > 0 || lineStartGone; }
    qsizetype headerRows() const { return hasHeader() ? 1 : 0; }
    std::size_t memory() const { return bytes.capacity() + rows.capacity() + stamps.memory(); }
    bool lastRowOpen() const { return !rows.empty() && RowEnd(rows.back().end()) == RowEnd::open; }
    std::uint64_t rowEnd(std::size_t row) const {
        return row + 1 < rows.size() ? rows[row + 1].offset() : bytes.end();
    }
    std::uint64_t contentEnd(std::size_t row) const;
    // The index row of a row as the interface counts them, if it is one.
    std::optional<std::size_t> indexRow(qsizetype row) const;
    bool isHeader(qsizetype row) const { return row == 0 && hasHeader(); }
    QByteArray bytesOf(std::uint64_t from, std::uint64_t to) const;
    QByteArray header() const;

    std::uint32_t timeOf(qint64 msecsSinceEpoch);
    // The rows added from now on came at `msecsSinceEpoch`, in the current run.
    void stampNextRows(qint64 msecsSinceEpoch) {
        stamps.stamp(std::uint64_t(rowsGone) + rows.size(), timeOf(msecsSinceEpoch), run);
    }
    const RowStamps::Stamp& stampOf(std::size_t row) const {
        return stamps.of(std::uint64_t(rowsGone) + row);
    }
    void appendOutput(std::string_view data, qint64 msecsSinceEpoch);
    // Cuts output just stored from `start` on into rows; the rows count once it returns.
    void addChildRows(std::string_view data, std::uint64_t start, bool open, bool crBefore);
    void appendOwn(RowKind kind, const QString& text, qint64 msecsSinceEpoch);
    void endRun();
    void keepWithinBound();
    std::size_t rowsToFree(std::size_t bytes) const;
    void dropRows(std::size_t count);
    void cutHeadOfLastRow(std::size_t target);
    void setBound(std::size_t bytes);
    // Calls visit(from, to) for the child's bytes of index rows first to last, in runs of
    // adjacent child rows, until it returns false; false then.
    template <class Visit>
    bool forEachChildSpan(std::size_t first, std::size_t last, Visit&& visit) const;
};

std::uint64_t Transcript::Store::contentEnd(std::size_t row) const {
    const std::uint64_t end = rowEnd(row);
    if (RowKind(rows[row].kind()) != RowKind::child) {
        return end;
    }
    switch (RowEnd(rows[row].end())) {
    case RowEnd::lineFeed:
        return end - 1;
    case RowEnd::crLineFeed:
        return end - 2;
    default:
        return end;
    }
}

std::optional<std::size_t> Transcript::Store::indexRow(qsizetype row) const {
    const qsizetype index = row - headerRows();
    if (row < 0 || index < 0 || std::size_t(index) >= rows.size()) {
        return std::nullopt;
    }
    return std::size_t(index);
}

QByteArray Transcript::Store::bytesOf(std::uint64_t from, std::uint64_t to) const {
    QByteArray out(qsizetype(to - from), Qt::Uninitialized);
    bytes.copy(from, to, out.data());
    return out;
}

QByteArray Transcript::Store::header() const {
    if (linesGone == 0) {
        return QString::fromUtf8("Z widoku usunięto początek najstarszego wiersza (%1).")
            .arg(polishByteCount(bytesGone))
            .toUtf8();
    }
    return QString::fromUtf8("Z widoku usunięto najstarsze wiersze: %1%2 (%3).")
        .arg(QLocale(QLocale::Polish).toString(linesGone),
             lineStartGone ? QString::fromUtf8(" oraz początek następnego") : QString(),
             polishByteCount(bytesGone))
        .toUtf8();
}

std::uint32_t Transcript::Store::timeOf(qint64 msecsSinceEpoch) {
    if (!timeBaseSet) {
        timeBaseSet = true;
        timeBase = msecsSinceEpoch;
    }
    constexpr qint64 latest = std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(std::clamp(msecsSinceEpoch - timeBase, qint64(0), latest));
}

void Transcript::Store::addChildRows(std::string_view data, std::uint64_t start, bool open,
                                     bool crBefore) {
    constexpr auto child = unsigned(RowKind::child);
    RowWriter writer(rows, start);
    std::size_t from = 0;
    if (open) {
        const void* found = std::memchr(data.data(), '\n', data.size());
        if (found == nullptr) {
            return;
        }
        from = std::size_t(static_cast<const char*>(found) - data.data()) + 1;
        const bool cr = from > 1 ? data[from - 2] == '\r' : crBefore;
        rows.back().setEnd(unsigned(cr ? RowEnd::crLineFeed : RowEnd::lineFeed));
    } else if (data.front() == '\n') {
        writer.write(IndexedRow(start, child, unsigned(RowEnd::lineFeed)));
        from = 1;
    }
    const std::size_t rest = writer.writeLines(data.data(), data.size(), from);
    if (rest < data.size()) {
        writer.write(IndexedRow(start + rest, child, unsigned(RowEnd::open)));
    }
}

void Transcript::Store::appendOutput(std::string_view data, qint64 msecsSinceEpoch) {
    if (data.empty()) {
        return;
    }
    if (runEnded) {
        ++run;
        runEnded = false;
    }
    appended += qint64(data.size());
    bool open = lastRowOpen();
    // The CR of a CR LF may have come in the append before.
    const bool crBefore = open && bytes.at(bytes.end() - 1) == '\r';
    const std::uint64_t start = bytes.append(data);
    stampNextRows(msecsSinceEpoch);
    addChildRows(data, start, open, crBefore);
    lineContinues = false;
    keepWithinBound();
}

void Transcript::Store::appendOwn(RowKind kind, const QString& text, qint64 msecsSinceEpoch) {
    if (lastRowOpen()) {
        rows.back().setEnd(unsigned(RowEnd::joined));
        lineContinues = true;
        joinedRow = rowsGone + qint64(rows.size()) - 1;
        unusualRows.push_back(joinedRow);
    }
    unusualRows.push_back(rowsGone + qint64(rows.size()));
    const QByteArray utf8 = text.toUtf8();
    const std::uint64_t offset = bytes.append({utf8.constData(), std::size_t(utf8.size())});
    stampNextRows(msecsSinceEpoch);
    rows.push(IndexedRow(offset, unsigned(kind), unsigned(RowEnd::lineFeed)));
    keepWithinBound();
}

void Transcript::Store::endRun() {
    if (lastRowOpen()) {
        rows.back().setEnd(unsigned(RowEnd::joined));
        rows.back().setLineEnds();
        unusualRows.push_back(rowsGone + qint64(rows.size()) - 1);
    } else if (lineContinues && joinedRow >= rowsGone) {
        rows[std::size_t(joinedRow - rowsGone)].setLineEnds();
    } else if (lineContinues && lineStartGone) {
        // The line whose beginning went ends without more: it went whole.
        ++linesGone;
        lineStartGone = false;
    }
    lineContinues = false;
    runEnded = true;
}

void Transcript::Store::keepWithinBound() {
    if (memory() <= bound) {
        return;
    }
    const std::size_t target = bound - bound / dropShare;
    while (memory() > target && rows.size() > 1) {
        dropRows(rowsToFree(memory() - target));
    }
    if (memory() > target) {
        cutHeadOfLastRow(target);
    }
}

// How many of the oldest rows free at least `memoryToFree` of bytes and index together, as whole
// blocks; at least one, and never the last.
std::size_t Transcript::Store::rowsToFree(std::size_t memoryToFree) const {
    std::size_t low = 1;
    std::size_t high = rows.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (bytes.capacityBefore(rows[middle].offset()) + rows.capacityFreedBy(middle) >=
            memoryToFree) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

void Transcript::Store::dropRows(std::size_t count) {
    const qint64 end = rowsGone + qint64(count);
    qint64 partLines = 0;
    std::uint64_t ownBytes = 0;
    // The last unusual row that went, and whether it was a child's row whose line goes on.
    qint64 lastUnusual = -1;
    bool lastContinues = false;
    qint64 ownAfterLastChild = 0;
    while (!unusualRows.empty() && unusualRows.front() < end) {
        const auto index = std::size_t(unusualRows.front() - rowsGone);
        const IndexedRow& row = rows[index];
        unusualRows.pop_front();
        if (RowKind(row.kind()) != RowKind::child) {
            ownBytes += rows[index + 1].offset() - row.offset();
            ++ownAfterLastChild;
            continue;
        }
        lastUnusual = rowsGone + qint64(index);
        lastContinues = !row.lineEnds();
        partLines += lastContinues ? 1 : 0;
        ownAfterLastChild = 0;
    }
    linesGone += qint64(count) - partLines;
    bytesGone += qint64(rows[count].offset() - rows[0].offset() - ownBytes);
    // Whether the last child row that went was a line's part: none of its plain rows went after.
    const qint64 plainAfter =
        end - (lastUnusual < 0 ? rowsGone : lastUnusual + 1) - ownAfterLastChild;
    if (plainAfter > 0) {
        lineStartGone = false;
    } else if (lastUnusual >= 0) {
        lineStartGone = lastContinues;
    }
    rows.popFront(count);
    rowsGone = end;
    stamps.dropBefore(std::uint64_t(rowsGone));
    bytes.releaseBefore(rows[0].offset());
}

void Transcript::Store::cutHeadOfLastRow(std::size_t target) {
    IndexedRow& row = rows.back();
    if (RowKind(row.kind()) != RowKind::child) {
        return;
    }
    while (memory() > target && bytes.blockCount() > 1) {
        const std::uint64_t cut = bytes.secondBlockStart();
        if (cut > row.offset()) {
            bytesGone += qint64(cut - row.offset());
            row.setOffset(cut);
            lineStartGone = true;
        }
        bytes.releaseBefore(cut);
    }
    if (RowEnd(row.end()) == RowEnd::crLineFeed && bytes.end() - row.offset() < 2) {
        row.setEnd(unsigned(RowEnd::lineFeed));
    }
}

void Transcript::Store::setBound(std::size_t newBound) {
    bound = std::max(newBound, smallestBound);
    // The blocks of the old bound may be too big for the new one: the rows that stay are
    // copied into blocks of the new size, once the rows that cannot stay are gone.
    const std::size_t target = bound - bound / dropShare;
    if (rows.size() > 1) {
        const std::size_t held = bytes.end() - rows[0].offset() + rows.size() * sizeof(IndexedRow);
        if (held > target) {
            dropRows(rowsToFree(held - target));
        }
    }
    if (byteBlockFor(bound) != bytes.blockSize()) {
        bytes.setBlockSize(byteBlockFor(bound));
        bytes.reblock(rows.empty() ? bytes.end() : rows[0].offset());
    }
    const std::size_t log2 = indexBlockLog2For(bound);
    if (log2 != rows.rowsPerBlockLog2()) {
        RowIndex repacked(log2);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            repacked.push(rows[row]);
        }
        rows = std::move(repacked);
    }
    keepWithinBound();
}

template <class Visit>
bool Transcript::Store::forEachChildSpan(std::size_t first, std::size_t last, Visit&& visit) const {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    for (std::size_t row = first; row <= last && row < rows.size(); ++row) {
        if (RowKind(rows[row].kind()) != RowKind::child) {
            continue;
        }
        if (rows[row].offset() != to) {
            if (from < to && !visit(from, to)) {
                return false;
            }
            from = rows[row].offset();
        }
        to = rowEnd(row);
    }
    return from >= to || visit(from, to);
}

// Finding a needle in the rows. Places are counted in one line of bytes: the header's text
// first, then the store's bytes from the first row on.
class Transcript::Finder {
  public:
    Finder(const Store& store, QByteArrayView needle, bool caseSensitive)
        : store(store), needle(needle, caseSensitive),
          header(store.hasHeader() ? store.header() : QByteArray()),
          headerSize(std::uint64_t(header.size())), heldStart(store.rows[0].offset()),
          total(headerSize + store.bytes.end() - heldStart) {}

    std::optional<Position> find(Position from, bool forward) const {
        const std::uint64_t at = place(from);
        // Wrapping around: the rest of the way first, then the part before `from`.
        auto match = forward ? first(at, total) : last(0, at);
        if (!match) {
            match = forward ? first(0, at) : last(at, total);
        }
        return match ? std::optional<Position>(position(*match)) : std::nullopt;
    }

  private:
    std::uint64_t place(Position position) const;
    Position position(std::uint64_t place) const;
    std::optional<std::uint64_t> first(std::uint64_t from, std::uint64_t to) const;
    std::optional<std::uint64_t> last(std::uint64_t from, std::uint64_t to) const;
    std::optional<std::uint64_t> inHeader(std::uint64_t from, std::uint64_t to, bool lastOne) const;
    bool fitsRow(std::uint64_t offset) const {
        const std::size_t row = store.rows.upperBound(offset) - 1;
        return offset + needle.size() <= store.contentEnd(row);
    }
    // Calls take(offset) for every place in [from, to) of the store where the needle's bytes
    // are, in order, until it returns true; that place then.
    template <class Take>
    std::optional<std::uint64_t> scan(std::uint64_t from, std::uint64_t to, Take&& take) const;
    template <class Take>
    std::optional<std::uint64_t> scanPiece(const char* data, std::size_t size, std::uint64_t offset,
                                           std::uint64_t startsBefore, Take&& take) const;

    const Store& store;
    Needle needle;
    QByteArray header;
    std::uint64_t headerSize;
    std::uint64_t heldStart;
    std::uint64_t total;
};

std::uint64_t Transcript::Finder::place(Position position) const {
    if (store.isHeader(position.row)) {
        return std::uint64_t(std::clamp(position.byte, qsizetype(0), qsizetype(headerSize)));
    }
    const qsizetype last = qsizetype(store.rows.size()) - 1;
    const auto row = std::size_t(std::clamp(position.row - store.headerRows(), qsizetype(0), last));
    const std::uint64_t start = store.rows[row].offset();
    const auto length = qsizetype(store.contentEnd(row) - start);
    return headerSize + start + std::uint64_t(std::clamp(position.byte, qsizetype(0), length)) -
           heldStart;
}

Transcript::Position Transcript::Finder::position(std::uint64_t place) const {
    if (place < headerSize) {
        return {0, qsizetype(place)};
    }
    const std::uint64_t offset = place - headerSize + heldStart;
    const std::size_t row = store.rows.upperBound(offset) - 1;
    return {qsizetype(row) + store.headerRows(), qsizetype(offset - store.rows[row].offset())};
}

std::optional<std::uint64_t> Transcript::Finder::inHeader(std::uint64_t from, std::uint64_t to,
                                                          bool lastOne) const {
    std::optional<std::uint64_t> found;
    for (std::uint64_t at = from; at < std::min(to, headerSize);) {
        const char* hit = needle.findIn(header.constData() + at, std::size_t(headerSize - at));
        if (hit == nullptr || std::uint64_t(hit - header.constData()) >= to) {
            break;
        }
        found = std::uint64_t(hit - header.constData());
        if (!lastOne) {
            break;
        }
        at = *found + 1;
    }
    return found;
}

std::optional<std::uint64_t> Transcript::Finder::first(std::uint64_t from, std::uint64_t to) const {
    if (auto found = inHeader(from, to, false)) {
        return found;
    }
    if (to <= headerSize) {
        return std::nullopt;
    }
    const std::uint64_t start = std::max(from, headerSize) - headerSize + heldStart;
    const auto found = scan(start, to - headerSize + heldStart,
                            [this](std::uint64_t offset) { return fitsRow(offset); });
    return found ? std::optional<std::uint64_t>(*found - heldStart + headerSize) : std::nullopt;
}

std::optional<std::uint64_t> Transcript::Finder::last(std::uint64_t from, std::uint64_t to) const {
    const std::uint64_t start = std::max(from, headerSize) - headerSize + heldStart;
    for (std::uint64_t end = to > headerSize ? to - headerSize + heldStart : start; end > start;) {
        const std::uint64_t windowStart = end - std::min(end - start, backwardWindow);
        std::optional<std::uint64_t> found;
        scan(windowStart, end, [&](std::uint64_t offset) {
            if (fitsRow(offset)) {
                found = offset;
            }
            return false;
        });
        if (found) {
            return *found - heldStart + headerSize;
        }
        end = windowStart;
    }
    return inHeader(from, to, true);
}

template <class Take>
std::optional<std::uint64_t>
Transcript::Finder::scanPiece(const char* data, std::size_t size, std::uint64_t offset,
                              std::uint64_t startsBefore, Take&& take) const {
    for (std::size_t at = 0; at + needle.size() <= size;) {
        const char* hit = needle.findIn(data + at, size - at);
        if (hit == nullptr || offset + std::uint64_t(hit - data) >= startsBefore) {
            break;
        }
        const std::uint64_t found = offset + std::uint64_t(hit - data);
        if (take(found)) {
            return found;
        }
        at = std::size_t(hit - data) + 1;
    }
    return std::nullopt;
}

template <class Take>
std::optional<std::uint64_t> Transcript::Finder::scan(std::uint64_t from, std::uint64_t to,
                                                      Take&& take) const {
    const std::uint64_t length = needle.size();
    const std::uint64_t end = store.bytes.end();
    std::optional<std::uint64_t> found;
    for (std::uint64_t at = from; !found && at < to && at + length <= end;) {
        const auto [blockStart, blockEnd] = store.bytes.blockAround(at);
        // The matches within the block...
        store.bytes.forEachPiece(at, std::min(blockEnd, to + length - 1),
                                 [&](const char* data, std::size_t size) {
                                     found = scanPiece(data, size, at, to, take);
                                     return true;
                                 });
        // ...then those that run on past its end, from a copy of the bytes around it.
        const std::uint64_t seamStart =
            std::max(at, blockEnd - std::min(length - 1, blockEnd - blockStart));
        if (!found && seamStart < std::min(to, blockEnd) && blockEnd < end) {
            const QByteArray seam = store.bytesOf(seamStart, std::min(end, blockEnd + length - 1));
            found = scanPiece(seam.constData(), std::size_t(seam.size()), seamStart,
                              std::min(to, blockEnd), take);
        }
        at = blockEnd;
    }
    return found;
}

Transcript::Transcript(std::size_t bound) : store(std::make_unique<Store>(bound)) {}
Transcript::~Transcript() = default;
Transcript::Transcript(Transcript&&) noexcept = default;
Transcript& Transcript::operator=(Transcript&&) noexcept = default;

void Transcript::appendOutput(std::string_view bytes, qint64 msecsSinceEpoch) {
    store->appendOutput(bytes, msecsSinceEpoch);
}

void Transcript::appendNote(const QString& text, qint64 msecsSinceEpoch) {
    store->appendOwn(RowKind::note, text, msecsSinceEpoch);
}

void Transcript::appendSent(const QString& line, qint64 msecsSinceEpoch) {
    store->appendOwn(RowKind::sent, line, msecsSinceEpoch);
}

void Transcript::endRun() {
    store->endRun();
}

void Transcript::clear() {
    store = std::make_unique<Store>(store->bound);
}

qsizetype Transcript::rowCount() const {
    return qsizetype(store->rows.size()) + store->headerRows();
}

Transcript::RowKind Transcript::kind(qsizetype row) const {
    if (store->isHeader(row)) {
        return RowKind::header;
    }
    const auto index = store->indexRow(row);
    return index ? RowKind(store->rows[*index].kind()) : RowKind::child;
}

Transcript::RowEnd Transcript::end(qsizetype row) const {
    const auto index = store->indexRow(row);
    return index ? RowEnd(store->rows[*index].end()) : RowEnd::lineFeed;
}

QByteArray Transcript::rowBytes(qsizetype row) const {
    if (store->isHeader(row)) {
        return store->header();
    }
    const auto index = store->indexRow(row);
    return index ? store->bytesOf(store->rows[*index].offset(), store->contentEnd(*index))
                 : QByteArray();
}

qsizetype Transcript::rowLength(qsizetype row) const {
    if (store->isHeader(row)) {
        return store->header().size();
    }
    const auto index = store->indexRow(row);
    return index ? qsizetype(store->contentEnd(*index) - store->rows[*index].offset()) : 0;
}

QByteArray Transcript::rowSlice(qsizetype row, qsizetype from, qsizetype length) const {
    QByteArray slice;
    forEachRowPiece(row, from, from + std::max<qsizetype>(0, length),
                    [&slice](QByteArrayView piece) {
                        slice += piece;
                        return true;
                    });
    return slice;
}

void Transcript::forEachRowPiece(qsizetype row, qsizetype from, qsizetype to,
                                 const std::function<bool(QByteArrayView)>& visit) const {
    const qsizetype length = rowLength(row);
    from = std::clamp<qsizetype>(from, 0, length);
    to = std::clamp<qsizetype>(to, from, length);
    if (from == to) {
        return;
    }
    if (store->isHeader(row)) {
        visit(QByteArrayView(store->header()).sliced(from, to - from));
        return;
    }
    const std::uint64_t start = store->rows[*store->indexRow(row)].offset();
    store->bytes.forEachPiece(start + std::uint64_t(from), start + std::uint64_t(to),
                              [&visit](const char* data, std::size_t size) {
                                  return visit(QByteArrayView(data, qsizetype(size)));
                              });
}

QByteArray Transcript::childBytes(qsizetype row) const {
    const auto index = store->indexRow(row);
    if (!index || RowKind(store->rows[*index].kind()) != RowKind::child) {
        return {};
    }
    return store->bytesOf(store->rows[*index].offset(), store->rowEnd(*index));
}

qint64 Transcript::rowTime(qsizetype row) const {
    const auto index = store->isHeader(row) ? std::optional<std::size_t>(0) : store->indexRow(row);
    return index ? store->timeBase + store->stampOf(*index).time : 0;
}

std::uint32_t Transcript::rowRun(qsizetype row) const {
    const auto index = store->isHeader(row) ? std::optional<std::size_t>(0) : store->indexRow(row);
    return index ? store->stampOf(*index).run : 0;
}

QByteArray Transcript::childBytesOfRows(qsizetype from, qsizetype to) const {
    QByteArray out;
    forEachChildPiece(from, to, [&out](QByteArrayView piece) {
        out += piece;
        return true;
    });
    return out;
}

void Transcript::forEachChildPiece(qsizetype from, qsizetype to,
                                   const std::function<bool(QByteArrayView)>& visit) const {
    forEachChildSpanOfRows(from, to, [&](std::uint64_t begin, std::uint64_t end) {
        return store->bytes.forEachPiece(begin, end, [&visit](const char* data, std::size_t size) {
            return visit(QByteArrayView(data, qsizetype(size)));
        });
    });
}

qint64 Transcript::childByteCount(qsizetype from, qsizetype to) const {
    qint64 count = 0;
    forEachChildSpanOfRows(from, to, [&count](std::uint64_t begin, std::uint64_t end) {
        count += qint64(end - begin);
        return true;
    });
    return count;
}

// The child's bytes of rows `from` to `to`, as spans of the byte store: rows of the program's
// own and the header hold none.
template <class Visit>
void Transcript::forEachChildSpanOfRows(qsizetype from, qsizetype to, Visit&& visit) const {
    const qsizetype first = std::max(from - store->headerRows(), qsizetype(0));
    const qsizetype last = to - store->headerRows();
    if (last >= first) {
        store->forEachChildSpan(std::size_t(first), std::size_t(last), visit);
    }
}

qint64 Transcript::droppedLines() const {
    return store->linesGone;
}

qint64 Transcript::droppedBytes() const {
    return store->bytesGone;
}

qint64 Transcript::rowsDropped() const {
    return store->rowsGone;
}

std::size_t Transcript::memoryUsed() const {
    return store->memory();
}

std::size_t Transcript::bound() const {
    return store->bound;
}

void Transcript::setBound(std::size_t bytes) {
    store->setBound(bytes);
}

qint64 Transcript::childBytesAppended() const {
    return store->appended;
}

bool Transcript::writeChildBytes(QIODevice& device) const {
    const auto writeAll = [&device](const char* data, std::size_t size) {
        while (size > 0) {
            const qint64 written = device.write(data, qint64(size));
            if (written <= 0) {
                return false;
            }
            data += written;
            size -= std::size_t(written);
        }
        return true;
    };
    if (store->rows.empty()) {
        return true;
    }
    return store->forEachChildSpan(0, store->rows.size() - 1,
                                   [&](std::uint64_t from, std::uint64_t to) {
                                       return store->bytes.forEachPiece(from, to, writeAll);
                                   });
}

std::optional<Transcript::Position> Transcript::find(QByteArrayView needle, Position from,
                                                     bool forward, bool caseSensitive) const {
    if (needle.isEmpty() || store->rows.empty()) {
        return std::nullopt;
    }
    return Finder(*store, needle, caseSensitive).find(from, forward);
}
