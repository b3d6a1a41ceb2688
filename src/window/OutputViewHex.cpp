/*
 * Lays a transcript out as hex rows and translates places both ways. The map is a queue of
 * stretches, each either one row of the program's own or adjoining child rows of one run, with a
 * byte range counted from the first child byte ever appended. sync has to run after the model
 * changes and before a lookup, as lookups combine stored row numbers with the model's current
 * count of dropped rows. They find a stretch by binary search, then a model row through its
 * checkpoints. On the hex side a Position holds a column where the model's holds a byte.
 */
#include "OutputViewHex.h"

#include "HexRows.h"

#include <algorithm>

namespace {

using Position = Transcript::Position;
constexpr qint64 rowsPerCheckpoint = 128;
// A group of rows longer than this gets a checkpoint at each row, so that finding a byte never
// reads more than this much.
constexpr qint64 longGroupBytes = qint64(64) * 1024;
constexpr qint64 perRow = hexRows::bytesPerRow;

bool hasHeader(const Transcript& model) {
    return model.rowCount() > 0 && model.kind(0) == Transcript::RowKind::header;
}
qsizetype headerRows(const Transcript& model) {
    return hasHeader(model) ? 1 : 0;
}
// What to add to a row's place in the model to count it from the transcript's start.
qint64 rowBase(const Transcript& model) {
    return model.rowsDropped() - headerRows(model);
}
qsizetype modelRow(const Transcript& model, qint64 row) {
    return qsizetype(row - rowBase(model));
}
qint64 alignedDown(qint64 offset) {
    return offset - offset % perRow;
}
qsizetype endingLength(Transcript::RowEnd end) {
    return end == Transcript::RowEnd::crLineFeed ? 2 : end == Transcript::RowEnd::lineFeed ? 1 : 0;
}

// The first column of the row of `offset` to `end` at which byte `index` of the row shows.
qsizetype columnOfByte(qint64 offset, qint64 end, int index) {
    for (qsizetype column = 0; column < 128; ++column) {
        if (hexRows::byteAtColumn(offset, end, column) == index) {
            return column;
        }
    }
    return 0;
}

} // namespace

qint64 HexRowMap::Stretch::hexRows() const {
    // The first offset is passed along with the length because hex rows are aligned to the run's
    // start, so a stretch that begins in mid-row has a shorter first row.
    return own ? 1 : hexRows::rowCount(start - runStart, end - start);
}

// Runs have to be announced in ascending order, since runStartOf searches this list by halving it.
// Repeating the latest run changes nothing.
void HexRowMap::runStarted(std::uint32_t run, qint64 appendedBefore) {
    if (runStarts.empty() || runStarts.back().first != run) {
        runStarts.emplace_back(run, appendedBefore);
    }
}

// Keeps runStarts, so that a map built anew still counts each known run's offsets from its true
// start.
void HexRowMap::forgetRows() {
    stretches.clear();
    syncedRows = 0;
    syncedAppended = 0;
    tailAdded = false;
    hexBase = 0;
    recentRows.clear();
}

void HexRowMap::clear() {
    forgetRows();
    runStarts.clear();
}

void HexRowMap::sync(const Transcript& model) {
    recentRows.clear();
    // The tail goes before dropGone: if its stretch were dropped first, retractTail would take a
    // row off a stretch that is settled.
    retractTail();
    dropGone(model);
    if (syncedRows < model.rowsDropped()) {
        // Rows that came and went between two calls.
        syncedRows = model.rowsDropped();
        syncedAppended = model.droppedBytes();
    } else if (syncedRows == model.rowsDropped()) {
        // The head of the last row may have gone.
        syncedAppended = std::max(syncedAppended, model.droppedBytes());
    }
    // One past the last row, counted from the transcript's start: with 300 rows dropped, a header
    // and 51 model rows, this is 299 + 51 = 350 and the last row is 349.
    const qint64 end = rowBase(model) + model.rowCount();
    if (end <= syncedRows) {
        return;
    }
    addRows(model, syncedRows, end - 1);
    // The last row may grow: it is in the map until the next call takes it again.
    const qint64 last = end - 1;
    if (model.kind(modelRow(model, last)) == Transcript::RowKind::child) {
        Stretch& stretch = childStretchFor(last, model.rowRun(modelRow(model, last)));
        stretch.rows += 1;
        // The last row reaches to the newest byte, so its length need not be read. syncedRows and
        // syncedAppended stay before it, which is what lets retractTail undo this step.
        stretch.end = model.childBytesAppended();
    } else {
        addOwnRow(last);
    }
    tailAdded = true;
}

void HexRowMap::retractTail() {
    if (!tailAdded || stretches.empty()) {
        tailAdded = false;
        return;
    }
    tailAdded = false;
    Stretch& last = stretches.back();
    last.rows -= 1;
    // syncedAppended still marks the end of the settled rows, so a child stretch shrinks back to
    // it.
    last.end = last.own ? last.end : syncedAppended;
    if (last.rows == 0) {
        stretches.pop_back();
    }
}

void HexRowMap::dropGone(const Transcript& model) {
    const qint64 firstKept = model.rowsDropped();
    while (!stretches.empty() && stretches.front().firstRow + stretches.front().rows <= firstKept) {
        // Hex rows keep their numbers as the oldest go, and hexBase is the number of the first one
        // left. Taking it from the stretch about to go keeps the numbering unbroken even when the
        // queue runs empty.
        hexBase = stretches.front().firstHex + stretches.front().hexRows();
        stretches.pop_front();
    }
    if (stretches.empty() || stretches.front().own) {
        hexBase = stretches.empty() ? hexBase : stretches.front().firstHex;
        return;
    }
    Stretch& front = stretches.front();
    const qint64 before = front.hexRows();
    if (front.firstRow < firstKept) {
        front.rows -= firstKept - front.firstRow;
        front.firstRow = firstKept;
    }
    front.start = std::max(front.start, model.droppedBytes());
    // Checkpoints up to and including the first row go: that row may have lost its head, and
    // `start` now says where it begins.
    const auto gone = std::find_if(front.checkpoints.begin(), front.checkpoints.end(),
                                   [&](const Checkpoint& at) { return at.row > front.firstRow; });
    front.checkpoints.erase(front.checkpoints.begin(), gone);
    // The stretch keeps its end while its front shrinks, so the stretches after it need no change.
    // One that began at hex row 10 and goes from 7 rows to 5 now begins at 12 and still ends at
    // 17.
    front.firstHex += before - front.hexRows();
    hexBase = front.firstHex;
}

qint64 HexRowMap::nextHex() const {
    return stretches.empty() ? hexBase : stretches.back().firstHex + stretches.back().hexRows();
}

void HexRowMap::addOwnRow(qint64 row) {
    Stretch own;
    own.own = true;
    own.firstRow = row;
    own.rows = 1;
    own.firstHex = nextHex();
    stretches.push_back(std::move(own));
}

// The stretch that the child row `row` of `run` goes on: the last one, or a new one after it.
HexRowMap::Stretch& HexRowMap::childStretchFor(qint64 row, std::uint32_t run) {
    if (stretches.empty() || stretches.back().own || stretches.back().run != run ||
        stretches.back().firstRow + stretches.back().rows != row) {
        const qint64 runStart = runStartOf(run);
        Stretch child;
        child.run = run;
        // The new stretch has no rows or bytes yet; measure or sync adds them. After a row of the
        // program's own the same run goes on in a new stretch with the same runStart, so its
        // offsets continue.
        child.firstRow = row;
        child.start = child.end = syncedAppended;
        // A run whose start went before the view heard of it counts from its first byte held.
        child.runStart = runStart < 0 ? alignedDown(syncedAppended) : runStart;
        child.firstHex = nextHex();
        stretches.push_back(std::move(child));
    }
    return stretches.back();
}

// Rows `from` to `to` (not included), which no longer change.
void HexRowMap::addRows(const Transcript& model, qint64 from, qint64 to) {
    for (qint64 at = from; at < to;) {
        const qsizetype first = modelRow(model, at);
        if (model.kind(first) != Transcript::RowKind::child) {
            addOwnRow(at++);
            continue;
        }
        const std::uint32_t run = model.rowRun(first);
        // Takes in all adjoining child rows of the run, so that measure can count them in groups.
        qint64 end = at + 1;
        while (end < to && model.kind(modelRow(model, end)) == Transcript::RowKind::child &&
               model.rowRun(modelRow(model, end)) == run) {
            ++end;
        }
        // Called for its effect: measure works on the last stretch.
        childStretchFor(at, run);
        measure(model, at, end);
        at = end;
    }
    syncedRows = to;
}

// Child rows `from` to `to` of one run, at the end of the last stretch: their bytes are counted
// a group at a time, from the index (a group may hold a line of hundreds of megabytes), and
// where each group starts is kept.
void HexRowMap::measure(const Transcript& model, qint64 from, qint64 to) {
    Stretch& stretch = stretches.back();
    for (qint64 group = from; group < to; group += rowsPerCheckpoint) {
        const qint64 end = std::min(group + rowsPerCheckpoint, to);
        const qint64 size = model.childByteCount(modelRow(model, group), modelRow(model, end - 1));
        // Reading row lengths pays off only where a group has several rows. A single long row is
        // measured from the index alone, and its one checkpoint is enough.
        if (size > longGroupBytes && end - group > 1) {
            for (qint64 row = group; row < end; ++row) {
                stretch.checkpoints.push_back({row, stretch.end});
                stretch.end += rowLength(model, row);
            }
        } else {
            stretch.checkpoints.push_back({group, stretch.end});
            stretch.end += size;
        }
    }
    stretch.rows += to - from;
    // The next stretch starts from here, so this has to follow each measured range.
    syncedAppended = stretch.end;
}

qint64 HexRowMap::runStartOf(std::uint32_t run) const {
    const auto found = std::lower_bound(
        runStarts.begin(), runStarts.end(), run,
        [](const std::pair<std::uint32_t, qint64>& a, std::uint32_t b) { return a.first < b; });
    return found != runStarts.end() && found->first == run ? found->second : -1;
}

qsizetype HexRowMap::rowCount(const Transcript& model) const {
    // Numbers run on without gaps from hexBase to nextHex, so their difference is the count; the
    // header stands outside this numbering.
    return headerRows(model) + qsizetype(nextHex() - hexBase);
}

const HexRowMap::Stretch* HexRowMap::stretchOfHex(qint64 hex) const {
    const auto found =
        std::partition_point(stretches.begin(), stretches.end(), [hex](const Stretch& stretch) {
            return stretch.firstHex + stretch.hexRows() <= hex;
        });
    return found == stretches.end() ? nullptr : &*found;
}

const HexRowMap::Stretch* HexRowMap::stretchOfRow(qint64 row) const {
    const auto found =
        std::partition_point(stretches.begin(), stretches.end(), [row](const Stretch& stretch) {
            return stretch.firstRow + stretch.rows <= row;
        });
    return found == stretches.end() ? nullptr : &*found;
}

// The cache is emptied whole once it holds more than 1024 rows, so the returned reference is good
// only until the next call. sync empties it as well, because the last row may have grown.
const QByteArray& HexRowMap::bytesOf(const Transcript& model, qint64 row) const {
    if (recentRows.size() > 1024) {
        recentRows.clear();
    }
    auto found = recentRows.find(row);
    if (found == recentRows.end()) {
        found = recentRows.insert(row, model.childBytes(modelRow(model, row)));
    }
    return *found;
}

qint64 HexRowMap::rowLength(const Transcript& model, qint64 row) const {
    return bytesOf(model, row).size();
}

// Starts at the last checkpoint not past `appended` and adds row lengths until a row reaches
// beyond it. A byte on a boundary belongs to the later row: with rows of 10 and 15 bytes from 0,
// byte 10 is in the second. The stretch's last row is returned without reading its length, so an
// offset at the end lands there.
HexRowMap::Checkpoint HexRowMap::rowHolding(const Transcript& model, const Stretch& stretch,
                                            qint64 appended) const {
    const auto after =
        std::upper_bound(stretch.checkpoints.begin(), stretch.checkpoints.end(), appended,
                         [](qint64 value, const Checkpoint& at) { return value < at.appended; });
    Checkpoint at{stretch.firstRow, stretch.start};
    if (after != stretch.checkpoints.begin() && std::prev(after)->row >= stretch.firstRow) {
        at = *std::prev(after);
    }
    const qint64 lastRow = stretch.firstRow + stretch.rows - 1;
    while (at.row < lastRow) {
        const qint64 length = rowLength(model, at.row);
        if (at.appended + length > appended) {
            break;
        }
        at.appended += length;
        ++at.row;
    }
    return at;
}

// The counterpart of rowHolding, searching checkpoints by row instead of by byte. `row` has to lie
// in the stretch.
qint64 HexRowMap::rowStart(const Transcript& model, const Stretch& stretch, qint64 row) const {
    const auto after =
        std::upper_bound(stretch.checkpoints.begin(), stretch.checkpoints.end(), row,
                         [](qint64 value, const Checkpoint& at) { return value < at.row; });
    Checkpoint at{stretch.firstRow, stretch.start};
    if (after != stretch.checkpoints.begin() && std::prev(after)->row >= stretch.firstRow) {
        at = *std::prev(after);
    }
    for (; at.row < row; ++at.row) {
        at.appended += rowLength(model, at.row);
    }
    return at.appended;
}

HexRowMap::Row HexRowMap::row(const Transcript& model, qsizetype hexRow) const {
    if (hasHeader(model) && hexRow == 0) {
        return {true, 0, {}, 0, {}};
    }
    const Stretch* stretch = stretchOfHex(hexRow - headerRows(model) + hexBase);
    if (stretch == nullptr || stretch->own) {
        return {true, stretch ? modelRow(model, stretch->firstRow) : 0, {}, 0, {}};
    }
    const qint64 first = stretch->start - stretch->runStart;
    // Offsets here count from the run's start, while `from` and `to` count all child bytes. If
    // perRow were 16, a stretch of bytes 120 to 170 in a run begun at 100 would have its first hex
    // row at offset 16, showing only bytes 120 to 131.
    const qint64 rowOffset =
        alignedDown(first) + perRow * (hexRow - headerRows(model) + hexBase - stretch->firstHex);
    const qint64 from = std::max(rowOffset, first) + stretch->runStart;
    const qint64 to =
        std::min(rowOffset + perRow, stretch->end - stretch->runStart) + stretch->runStart;
    const Checkpoint holding = rowHolding(model, *stretch, from);
    Row shown{false,
              modelRow(model, holding.row),
              {modelRow(model, holding.row), qsizetype(from - holding.appended)},
              from - stretch->runStart,
              {}};
    qint64 at = holding.appended;
    // One hex row may draw on many short model rows, so slices are joined until `to` is reached;
    // empty rows add nothing.
    for (qint64 row = holding.row; at < to && row < stretch->firstRow + stretch->rows; ++row) {
        const QByteArray& bytes = bytesOf(model, row);
        const qint64 begin = std::max<qint64>(0, from - at);
        const qint64 end = std::min<qint64>(bytes.size(), to - at);
        if (begin < end) {
            shown.bytes += QByteArrayView(bytes).sliced(begin, end - begin);
        }
        at += bytes.size();
    }
    return shown;
}

// With `after` set, the place is the right edge of the byte before it, so a range that ends on a
// hex row boundary ends on the upper row and not at the start of the next. At the start of a
// stretch there is no such byte, and the flag is dropped.
Position HexRowMap::hexPlace(const Transcript& model, Position at, bool after) const {
    if (hasHeader(model) && at.row == 0) {
        return at;
    }
    const qint64 row = at.row + rowBase(model);
    const Stretch* stretch = stretchOfRow(row);
    if (stretch == nullptr) {
        return {};
    }
    auto shownRow = [&](qint64 hex) { return qsizetype(hex - hexBase + headerRows(model)); };
    if (stretch->own || stretch->end == stretch->start) {
        return {shownRow(stretch->firstHex), stretch->own ? at.byte : 0};
    }
    qint64 byte = rowStart(model, *stretch, row) + at.byte;
    if (after && byte > stretch->start) {
        --byte;
    } else {
        after = false;
    }
    // No byte stands at the end of the stretch, so the place becomes the right edge of the last
    // one, two digits on from its column.
    if (byte >= stretch->end) {
        byte = stretch->end - 1;
        after = true;
    }
    const qint64 offset = byte - stretch->runStart;
    const qint64 first = stretch->start - stretch->runStart;
    const qint64 rowOffset = alignedDown(offset);
    const qint64 hex = stretch->firstHex + (rowOffset - alignedDown(first)) / perRow;
    const qsizetype column = columnOfByte(
        std::max(rowOffset, first), std::min(rowOffset + perRow, stretch->end - stretch->runStart),
        int(offset - rowOffset));
    return {shownRow(hex), column + (after ? 2 : 0)};
}

Position HexRowMap::childPlace(const Transcript& model, const Stretch& stretch,
                               qint64 appended) const {
    // The end of a stretch is looked up through its last byte, which keeps the place in that
    // byte's row and not in an empty row after it.
    const bool atEnd = appended >= stretch.end && appended > stretch.start;
    const Checkpoint holding = rowHolding(model, stretch, atEnd ? appended - 1 : appended);
    const qsizetype row = modelRow(model, holding.row);
    const qsizetype content = rowLength(model, holding.row) - endingLength(model.end(row));
    // The place stays before the line ending: in a row "ab\r\n" that begins at 50, offset 53 gives
    // byte 3, clamped to 2.
    return {row, std::clamp<qsizetype>(qsizetype(appended - holding.appended), 0, content)};
}

Position HexRowMap::modelPlace(const Transcript& model, Position at) const {
    if (hasHeader(model) && at.row == 0) {
        return at;
    }
    const Stretch* stretch = stretchOfHex(at.row - headerRows(model) + hexBase);
    if (stretch == nullptr) {
        return {};
    }
    if (stretch->own) {
        return {modelRow(model, stretch->firstRow), at.byte};
    }
    const qint64 first = stretch->start - stretch->runStart;
    const qint64 rowOffset =
        alignedDown(first) + perRow * (at.row - headerRows(model) + hexBase - stretch->firstHex);
    const qint64 from = std::max(rowOffset, first);
    const qint64 to = std::min(rowOffset + perRow, stretch->end - stretch->runStart);
    qint64 offset = from;
    const int index = hexRows::byteAtColumn(from, to, at.byte);
    if (index >= 0) {
        offset = rowOffset + index;
    } else {
        // The column lies on no byte, so the place goes after the nearest byte to its left. Past
        // the last byte this gives `to`; with no byte to the left it stays at `from`.
        for (qint64 byte = to - 1; byte >= from; --byte) {
            if (at.byte > columnOfByte(from, to, int(byte - rowOffset))) {
                offset = byte + 1;
                break;
            }
        }
    }
    return childPlace(model, *stretch, offset + stretch->runStart);
}
