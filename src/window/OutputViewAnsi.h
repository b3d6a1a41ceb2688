#pragma once

#include "AnsiText.h"
#include "Transcript.h"

#include <cstdint>
#include <deque>
#include <string_view>

// The state in which the bytes [0, to) of `row` leave a reading begun at `start`, read in the
// pieces that the transcript holds them in: a row may be hundreds of megabytes long, and is never
// copied.
AnsiState ansiStateWithinRow(const Transcript& model, qsizetype row, qsizetype to, AnsiState start);

// The escape state in force at the start of each of the transcript's rows, as a terminal carries
// it: the style goes on from one row into the next within a child's run, a row of the program's
// own leaves it as it was, and a new run starts plain. A row's state is read from the nearest
// checkpoint before it (one every `rowsPerCheckpoint` rows, made when first needed) and from the
// rows between, so that a paint costs the rows in sight, not the rows before them.
//
// The rows already held never change, so a checkpoint stays true while more output comes. Rows
// that go from the front take their checkpoints with them: the oldest rows kept then start from
// the state of the first of them, plain.
class AnsiRowStates {
  public:
    static constexpr qsizetype rowsPerCheckpoint = 128;

    // The state in which row `row` of `model` begins.
    AnsiState at(const Transcript& model, qsizetype row);
    // For a transcript emptied: every checkpoint goes.
    void clear();
    // The child's bytes about to be appended to `model`: until the first escape comes, every
    // row starts plain and nothing needs reading.
    void aboutToAppend(const Transcript& model, std::string_view bytes);

  private:
    // A state and the run it holds in; rows are counted from the transcript's start, the rows
    // that went included, so that they keep their numbers as the oldest go.
    struct Carried {
        AnsiState state;
        std::uint32_t run = 0;
        qint64 row = 0;
    };
    Carried walk(const Transcript& model, Carried from, qint64 to) const;
    static bool skipBlock(const Transcript& model, qsizetype first, Carried* carried);
    static void step(const Transcript& model, qsizetype row, Carried* carried);
    void dropGone(qint64 firstKept);

    // checkpoints[i] is the state at row (firstCheckpoint + i) * rowsPerCheckpoint.
    std::deque<Carried> checkpoints;
    qint64 firstCheckpoint = 0;
    // The row asked for last: the next row of a paint is one step on from it.
    Carried latest;
    bool latestKnown = false;
    // The first escape came in this row, counted as `Carried::row` counts.
    bool escapeSeen = false;
    qint64 firstEscapeRow = 0;
};
