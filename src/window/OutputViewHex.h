#pragma once

#include "Transcript.h"

#include <QByteArray>
#include <QHash>
#include <deque>
#include <vector>

// The rows of the hex view over a transcript: each child's bytes 16 a row, counted from the
// start of its run, and each row of the program's own a row of its own at its place. A row of
// the program's own, or a new run, ends the stretch of bytes before it; the next stretch goes on
// at the column of its next byte (see HexRows.h).
//
// The map holds a few numbers for each stretch, and for every 128 rows of it (every row, for
// long rows) where the row's bytes start, so that any hex row is found from the nearest of
// those at the cost of the rows in sight. sync() takes the rows that came and went since the
// last call, at the cost of what came.
//
// Bytes are placed by the count of the child's bytes appended before them since the start or
// "Wyczyść", what went included: that count of a byte never changes.
class HexRowMap {
  public:
    // A row of the hex view: a row of the program's own (model row `row`), or up to 16 of the
    // child's bytes from `offset` in its run on, the first of them at `start` of the model.
    struct Row {
        bool own = false;
        qsizetype row = 0;
        Transcript::Position start;
        qint64 offset = 0;
        QByteArray bytes;
    };

    // Where a run's bytes begin, by the count of the child's bytes before them; the view tells
    // the map of each run as its first bytes come.
    void runStarted(std::uint32_t run, qint64 appendedBefore);
    // Takes the rows that came and went.
    void sync(const Transcript& model);
    // Forgets the rows, for a view that no longer shows them; the runs' starts stay.
    void forgetRows();
    // For a transcript emptied: the runs' starts go too.
    void clear();

    qsizetype rowCount(const Transcript& model) const;
    // The hex rows that went from the front since the start or clear().
    qint64 rowsDropped() const { return hexBase; }
    Row row(const Transcript& model, qsizetype hexRow) const;
    // The hex row and column of a place in the model; after the byte before it when `after`.
    Transcript::Position hexPlace(const Transcript& model, Transcript::Position at,
                                  bool after = false) const;
    // The place in the model of a column of a hex row: a byte's cell is its start, the space
    // after it its end.
    Transcript::Position modelPlace(const Transcript& model, Transcript::Position at) const;

  private:
    struct Checkpoint {
        qint64 row; // counted from the transcript's start
        qint64 appended;
    };
    struct Stretch {
        bool own = false;
        qint64 firstRow = 0;
        qint64 rows = 0;
        qint64 start = 0; // by the count of appended bytes
        qint64 end = 0;
        qint64 runStart = 0;
        std::uint32_t run = 0;
        qint64 firstHex = 0;
        std::vector<Checkpoint> checkpoints;
        qint64 hexRows() const;
    };

    void dropGone(const Transcript& model);
    void retractTail();
    void addRows(const Transcript& model, qint64 from, qint64 to);
    void addOwnRow(qint64 row);
    Stretch& childStretchFor(qint64 row, std::uint32_t run);
    void measure(const Transcript& model, qint64 from, qint64 to);
    qint64 nextHex() const;
    const QByteArray& bytesOf(const Transcript& model, qint64 row) const;
    qint64 runStartOf(std::uint32_t run) const;
    const Stretch* stretchOfHex(qint64 hex) const;
    const Stretch* stretchOfRow(qint64 row) const;
    // The model row that holds the byte at `appended`, and the count where that row starts.
    Checkpoint rowHolding(const Transcript& model, const Stretch& stretch, qint64 appended) const;
    qint64 rowLength(const Transcript& model, qint64 row) const;
    qint64 rowStart(const Transcript& model, const Stretch& stretch, qint64 row) const;
    Transcript::Position childPlace(const Transcript& model, const Stretch& stretch,
                                    qint64 appended) const;

    std::deque<Stretch> stretches;
    std::vector<std::pair<std::uint32_t, qint64>> runStarts;
    // Rows before this one (counted from the transcript's start) are in the map for good; the
    // one after them, the last, is in it until more come, as it may still grow.
    qint64 syncedRows = 0;
    qint64 syncedAppended = 0;
    bool tailAdded = false;
    qint64 hexBase = 0;
    // The bytes of rows read lately, by their number counted from the transcript's start.
    mutable QHash<qint64, QByteArray> recentRows;
};
