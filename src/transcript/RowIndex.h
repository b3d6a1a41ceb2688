#pragma once

#include "BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
#include <vector>

// One row of a transcript in 8 bytes: where its bytes start, its kind and its ending. Its time
// and run are kept once for all the rows of an append, apart from the rows (RowStamps).
// Trivial, so that a block of them is allocated without a pass that clears it.
class IndexedRow {
  public:
    // The widths of the fields, from the lowest bit: kind, end, lineEnds, then the offset.
    static constexpr unsigned kindBits = 2;
    static constexpr unsigned endBits = 2;
    static constexpr unsigned offsetShift = kindBits + endBits + 1;
    // 2^59 bytes: more than any child writes.
    static constexpr std::uint64_t largestOffset = (std::uint64_t(1) << (64 - offsetShift)) - 1;

    IndexedRow() = default;
    constexpr IndexedRow(std::uint64_t offset, unsigned kind, unsigned end)
        : bits(offset << offsetShift | std::uint64_t(end) << kindBits | kind) {}

    constexpr std::uint64_t offset() const { return bits >> offsetShift; }
    constexpr unsigned kind() const { return unsigned(bits & kindMask); }
    constexpr unsigned end() const { return unsigned(bits >> kindBits & endMask); }
    // A joined child row after which its run ended: its line ends with it.
    constexpr bool lineEnds() const { return (bits & lineEndsBit) != 0; }

    // The same row, starting `bytes` further on.
    constexpr IndexedRow movedBy(std::uint64_t bytes) const {
        IndexedRow moved = *this;
        moved.bits += bytes << offsetShift;
        return moved;
    }

    void setOffset(std::uint64_t offset) {
        bits = offset << offsetShift | (bits & ((std::uint64_t(1) << offsetShift) - 1));
    }
    void setEnd(unsigned end) {
        bits = (bits & ~(std::uint64_t(endMask) << kindBits)) | std::uint64_t(end) << kindBits;
    }
    void setLineEnds() { bits |= lineEndsBit; }

  private:
    static constexpr std::uint64_t kindMask = (1u << kindBits) - 1;
    static constexpr std::uint64_t endMask = (1u << endBits) - 1;
    static constexpr std::uint64_t lineEndsBit = std::uint64_t(1) << (kindBits + endBits);

    std::uint64_t bits;
};
static_assert(sizeof(IndexedRow) == 8);
static_assert(std::is_trivially_default_constructible_v<IndexedRow>);

// The rows in blocks of a fixed count: adding a row allocates only once a block, and dropping
// the oldest frees whole blocks.
class RowIndex {
  public:
    explicit RowIndex(std::size_t rowsPerBlockLog2) : shift(rowsPerBlockLog2) {}

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    IndexedRow& operator[](std::size_t row) { return *at(row); }
    const IndexedRow& operator[](std::size_t row) const { return *at(row); }
    IndexedRow& back() { return tail[-1]; }
    const IndexedRow& back() const { return tail[-1]; }

    void push(const IndexedRow& row) {
        if (tail == tailEnd) {
            addBlock();
        }
        *tail++ = row;
        ++count;
    }
    // Room at the end for rows written in place, in the current block: [first, end). Writing
    // many rows goes faster so than push, which goes back to memory for every row.
    std::pair<IndexedRow*, IndexedRow*> room() {
        if (tail == tailEnd) {
            addBlock();
        }
        return {tail, tailEnd};
    }
    // The rows written into the room.
    void added(std::size_t rows) {
        tail += rows;
        count += rows;
    }
    // Drops the `rows` oldest rows, at most all.
    void popFront(std::size_t rows) {
        count -= rows;
        head += rows;
        while (head > mask() && first < blocks.size()) {
            blocks[first++].reset();
            head -= mask() + 1;
        }
        // The pointers of freed blocks go now and then, which keeps that amortised.
        if (first > 16 && first * 2 > blocks.size()) {
            blocks.erase(blocks.begin(), blocks.begin() + std::ptrdiff_t(first));
            first = 0;
        }
    }
    // The first row whose offset is greater than `offset`.
    std::size_t upperBound(std::uint64_t offset) const {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if ((*this)[middle].offset() <= offset) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }
    // The memory that popFront(rows) would free.
    std::size_t capacityFreedBy(std::size_t rows) const {
        return ((head + rows) >> shift) * (mask() + 1) * sizeof(IndexedRow);
    }
    std::size_t rowsPerBlockLog2() const { return shift; }
    // The memory of the blocks, used or not.
    std::size_t capacity() const {
        return (blocks.size() - first) * (mask() + 1) * sizeof(IndexedRow);
    }

  private:
    std::size_t mask() const { return (std::size_t(1) << shift) - 1; }
    static IndexedRow* rowsOf(const BlockPointer& block) {
        // The rows are trivial: storage of bytes holds them as it is.
        return reinterpret_cast<IndexedRow*>(block.get());
    }
    IndexedRow* at(std::size_t row) const {
        const std::size_t place = head + row;
        return &rowsOf(blocks[first + (place >> shift)])[place & mask()];
    }
    void addBlock() {
        blocks.push_back(allocateBlock((mask() + 1) * sizeof(IndexedRow)));
        tail = rowsOf(blocks.back());
        tailEnd = tail + mask() + 1;
    }

    std::vector<BlockPointer> blocks;
    // The first block still held, and the place of the first row in it.
    std::size_t first = 0;
    std::size_t head = 0;
    std::size_t count = 0;
    // Where the next row goes, and the end of its block.
    IndexedRow* tail = nullptr;
    IndexedRow* tailEnd = nullptr;
    std::size_t shift;
};

// The time and the run of the rows, once for each append that brought rows of another time or
// run than the rows before: an append of 4096 bytes of `yes` brings 2048 rows and one stamp.
class RowStamps {
  public:
    struct Stamp {
        // The absolute number of the first row that bears it.
        std::uint64_t firstRow;
        // Milliseconds after the transcript's first row, at most 49 days.
        std::uint32_t time;
        std::uint32_t run;
    };

    // The rows from `firstRow` on bear `time` and `run`, until the next stamp.
    void stamp(std::uint64_t firstRow, std::uint32_t time, std::uint32_t run) {
        if (!stamps.empty() && stamps.back().time == time && stamps.back().run == run) {
            return;
        }
        if (!stamps.empty() && stamps.back().firstRow == firstRow) {
            // No row bore the stamp before: it is replaced.
            stamps.back() = {firstRow, time, run};
            return;
        }
        stamps.push_back({firstRow, time, run});
    }
    // The stamp of row `row` (absolute), which must be at or after the first stamp's row.
    const Stamp& of(std::uint64_t row) const {
        std::size_t low = 0;
        std::size_t high = stamps.size();
        // The last stamp whose first row is at or before `row`.
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            (stamps[middle].firstRow <= row ? low : high) = middle;
        }
        return stamps[low];
    }
    // The rows before `row` (absolute) are gone: so are the stamps that no row left bears.
    void dropBefore(std::uint64_t row) {
        while (stamps.size() > 1 && stamps[1].firstRow <= row) {
            stamps.pop_front();
        }
    }
    std::size_t memory() const { return stamps.size() * sizeof(Stamp); }

  private:
    std::deque<Stamp> stamps;
};
