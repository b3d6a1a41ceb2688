#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// One row of a transcript in 16 bytes: where its bytes start, when its first byte came, and
// its kind, ending and run.
// Trivial, so that a block of them is allocated without a pass that clears it: make one with
// `IndexedRow row{};`.
struct IndexedRow {
    std::uint64_t offset;
    // Milliseconds after the transcript's first row, at most 49 days.
    std::uint32_t time;
    std::uint32_t kind : 2;
    std::uint32_t end : 2;
    // A joined child row after which its run ended: its line ends with it.
    std::uint32_t lineEnds : 1;
    std::uint32_t run : 27;
};
static_assert(sizeof(IndexedRow) == 16);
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
            if ((*this)[middle].offset <= offset) {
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
    IndexedRow* at(std::size_t row) const {
        const std::size_t place = head + row;
        return &blocks[first + (place >> shift)][place & mask()];
    }
    void addBlock() {
        blocks.push_back(std::make_unique_for_overwrite<IndexedRow[]>(mask() + 1));
        tail = blocks.back().get();
        tailEnd = tail + mask() + 1;
    }

    std::vector<std::unique_ptr<IndexedRow[]>> blocks;
    // The first block still held, and the place of the first row in it.
    std::size_t first = 0;
    std::size_t head = 0;
    std::size_t count = 0;
    // Where the next row goes, and the end of its block.
    IndexedRow* tail = nullptr;
    IndexedRow* tailEnd = nullptr;
    std::size_t shift;
};
