/*
 * Finds the escape state at the start of a transcript row without reading from the transcript's
 * beginning each time. aboutToAppend notes the earliest row that may hold an escape, and up to
 * that row at() answers plain at once. Beyond it, at() discards what belongs to dropped rows, adds
 * checkpoints as far as needed and walks the rest, in whole blocks through skipBlock where
 * possible and otherwise row by row through step. aboutToAppend has to see the bytes before the
 * model takes them.
 */
#include "OutputViewAnsi.h"

#include <algorithm>
#include <limits>

namespace {

// No run yet: the first child row sets one, and starts plain.
constexpr std::uint32_t noRun = std::numeric_limits<std::uint32_t>::max();

bool hasHeader(const Transcript& model) {
    return model.rowCount() > 0 && model.kind(0) == Transcript::RowKind::header;
}

// What to add to a row's place in the view to count it from the transcript's start.
qint64 rowBase(const Transcript& model) {
    // The header takes model row 0 but is not among the dropped rows: with 300 rows dropped and a
    // header, model row 1 counts as row 300.
    return model.rowsDropped() - (hasHeader(model) ? 1 : 0);
}

bool endsLine(Transcript::RowEnd end) {
    return end == Transcript::RowEnd::lineFeed || end == Transcript::RowEnd::crLineFeed;
}

} // namespace

AnsiState ansiStateWithinRow(const Transcript& model, qsizetype row, qsizetype to,
                             AnsiState start) {
    model.forEachRowPiece(row, 0, to, [&start](QByteArrayView piece) {
        // The state passes from piece to piece, so a sequence cut between two pieces is read as
        // one.
        start = ansiStateAfter(piece, start);
        return true;
    });
    return start;
}

void AnsiRowStates::clear() {
    checkpoints.clear();
    firstCheckpoint = 0;
    latestKnown = false;
    escapeSeen = false;
}

void AnsiRowStates::aboutToAppend(const Transcript& model, std::string_view bytes) {
    if (!escapeSeen && bytes.find('\x1B') != std::string_view::npos) {
        escapeSeen = true;
        // The new bytes may go on the last row held, so reading starts there, even if the escape
        // itself lands some rows later.
        firstEscapeRow = std::max<qint64>(0, model.rowCount() - 1) + rowBase(model);
    }
}

AnsiState AnsiRowStates::at(const Transcript& model, qsizetype row) {
    const qint64 base = rowBase(model);
    const qint64 target = row + base;
    const qint64 firstKept = model.rowsDropped();
    if (!escapeSeen || target <= firstEscapeRow) {
        return {};
    }
    dropGone(firstKept);
    const qint64 wanted = target / rowsPerCheckpoint;
    const qint64 start = std::max(firstKept, firstEscapeRow);
    Carried from{{}, noRun, start};
    if (wanted * rowsPerCheckpoint >= start) {
        if (checkpoints.empty()) {
            // Rounds up to the first checkpoint row not before `start`: for 300 this is 427 / 128
            // = 3, which is row 384.
            firstCheckpoint = (start + rowsPerCheckpoint - 1) / rowsPerCheckpoint;
            checkpoints.push_back(walk(model, from, firstCheckpoint * rowsPerCheckpoint));
        }
        while (firstCheckpoint + qint64(checkpoints.size()) <= wanted) {
            const qint64 next = (firstCheckpoint + qint64(checkpoints.size())) * rowsPerCheckpoint;
            checkpoints.push_back(walk(model, checkpoints.back(), next));
        }
        from = checkpoints[std::size_t(wanted - firstCheckpoint)];
    }
    // The last answer serves only if it lies between the checkpoint and the target, as a state
    // cannot be read backwards.
    if (latestKnown && latest.row >= from.row && latest.row <= target) {
        from = latest;
    }
    latest = walk(model, from, target);
    latestKnown = true;
    // A row of another run, or of the program's own, begins plain, while `latest` keeps the
    // carried state for child rows further on.
    const bool sameRun =
        model.kind(row) == Transcript::RowKind::child && model.rowRun(row) == latest.run;
    return sameRun ? latest.state : AnsiState{};
}

// The state at row `to`, read on from `from` over the rows between.
AnsiRowStates::Carried AnsiRowStates::walk(const Transcript& model, Carried from, qint64 to) const {
    const qint64 base = rowBase(model);
    for (qint64 at = from.row; at < to;) {
        const auto row = qsizetype(at - base);
        if (at % rowsPerCheckpoint == 0 && at + rowsPerCheckpoint <= to &&
            skipBlock(model, row, &from)) {
            at += rowsPerCheckpoint;
            continue;
        }
        step(model, row, &from);
        ++at;
    }
    from.row = to;
    return from;
}

// Over a block of rows of one run without an escape, outside a sequence, the style stays: the
// block's bytes are only looked through for an escape, as most output holds none at all.
bool AnsiRowStates::skipBlock(const Transcript& model, qsizetype first, Carried* carried) {
    const qsizetype last = first + rowsPerCheckpoint - 1;
    const std::uint32_t run = model.rowRun(first);
    // An unfinished sequence needs its next bytes read one by one. Comparing only the two end rows
    // relies on a run never coming back after another one.
    if (carried->state.inSequence() || model.rowRun(last) != run) {
        return false;
    }
    bool any = false;
    bool escape = false;
    model.forEachChildPiece(first, last, [&any, &escape](QByteArrayView piece) {
        any = any || !piece.isEmpty();
        escape = piece.contains('\x1B');
        return !escape;
    });
    if (escape) {
        return false;
    }
    // A block without child bytes must not change the run, or the style carried past it would be
    // lost.
    if (any && run != carried->run) {
        *carried = {{}, run, carried->row};
    }
    return true;
}

void AnsiRowStates::step(const Transcript& model, qsizetype row, Carried* carried) {
    if (model.kind(row) != Transcript::RowKind::child) {
        return;
    }
    if (model.rowRun(row) != carried->run) {
        carried->state = {};
        carried->run = model.rowRun(row);
    }
    carried->state = ansiStateWithinRow(model, row, model.rowLength(row), carried->state);
    if (endsLine(model.end(row))) {
        carried->state = carried->state.nextLine();
    }
}

void AnsiRowStates::dropGone(qint64 firstKept) {
    // firstCheckpoint rises with each removal, so an index still leads to the right row: with 400
    // rows gone, checkpoint 3 (row 384) goes and checkpoint 4 (row 512) comes first.
    while (!checkpoints.empty() && firstCheckpoint * rowsPerCheckpoint < firstKept) {
        checkpoints.pop_front();
        ++firstCheckpoint;
    }
    if (latestKnown && latest.row < firstKept) {
        latestKnown = false;
    }
}
