#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

// One row of a transcript in 16 bytes: where its bytes start, when its first byte came, and
// its kind, ending and run.
struct IndexedRow {
    std::uint64_t offset = 0;
    // Milliseconds after the transcript's first row, at most 49 days.
    std::uint32_t time = 0;
    std::uint32_t kind : 2 = 0;
    std::uint32_t end : 2 = 0;
    // A joined child row after which its run ended: its line ends with it.
    std::uint32_t lineEnds : 1 = 0;
    std::uint32_t run : 27 = 0;
};
static_assert(sizeof(IndexedRow) == 16);

// The rows in blocks of a fixed count: adding a row allocates only once a block, and dropping
// the oldest frees whole blocks.
class RowIndex {
  public:
    explicit RowIndex(std::size_t rowsPerBlockLog2) : shift(rowsPerBlockLog2) {}

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    IndexedRow& operator[](std::size_t row) {
        const std::size_t place = head + row;
        return blocks[place >> shift][place & mask()];
    }
    const IndexedRow& operator[](std::size_t row) const {
        const std::size_t place = head + row;
        return blocks[place >> shift][place & mask()];
    }
    IndexedRow& back() { return (*this)[count - 1]; }
    const IndexedRow& back() const { return (*this)[count - 1]; }

    void push(const IndexedRow& row) {
        const std::size_t place = head + count;
        if ((place >> shift) == blocks.size()) {
            blocks.push_back(std::make_unique_for_overwrite<IndexedRow[]>(mask() + 1));
        }
        blocks[place >> shift][place & mask()] = row;
        ++count;
    }
    void popFront() {
        ++head;
        --count;
        if (head > mask()) {
            blocks.pop_front();
            head = 0;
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
    std::size_t rowsPerBlockLog2() const { return shift; }
    // The memory of the blocks, used or not.
    std::size_t capacity() const { return blocks.size() * (mask() + 1) * sizeof(IndexedRow); }
    void clear() {
        blocks.clear();
        head = 0;
        count = 0;
    }

  private:
    std::size_t mask() const { return (std::size_t(1) << shift) - 1; }

    std::deque<std::unique_ptr<IndexedRow[]>> blocks;
    std::size_t shift;
    std::size_t head = 0;
    std::size_t count = 0;
};
