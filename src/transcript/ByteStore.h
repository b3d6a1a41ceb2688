#pragma once

#include "BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

// The bytes of a transcript in blocks of one size, addressed by their offset since the start
// or clear(). Appending copies into the last block and opens new ones as it fills; the oldest
// go a whole block at a time, so that neither costs what is held.
class ByteStore {
  public:
    explicit ByteStore(std::size_t blockSize) : size(blockSize) {}

    // The size of the blocks opened from now on.
    void setBlockSize(std::size_t bytes) { size = bytes; }
    std::size_t blockSize() const { return size; }
    // Copies `bytes` after what is held and returns the offset of their first byte.
    std::uint64_t append(std::string_view bytes);
    // The offset after the last byte held.
    std::uint64_t end() const { return endOffset; }
    char at(std::uint64_t offset) const;
    // Copies the bytes of [from, to) to `out`.
    void copy(std::uint64_t from, std::uint64_t to, char* out) const;
    // Calls visit(data, size) for the pieces of [from, to), block by block, in order, until it
    // returns false; false then.
    template <class Visit>
    bool forEachPiece(std::uint64_t from, std::uint64_t to, Visit&& visit) const;
    // The offsets [start, end) of the block that holds `offset`.
    std::pair<std::uint64_t, std::uint64_t> blockAround(std::uint64_t offset) const;
    // The memory that releaseBefore(offset) would free: every block before the last is full.
    std::size_t capacityBefore(std::uint64_t offset) const {
        return blocks.empty() ? 0 : std::size_t(blockAround(offset).first - blocks.front().start);
    }
    // Frees the blocks that end at or before `offset`, the last one excepted.
    void releaseBefore(std::uint64_t offset);
    // The offset where the second block starts; end() when there is at most one block.
    std::uint64_t secondBlockStart() const;
    std::size_t blockCount() const { return blocks.size(); }
    // The memory of the blocks, used or not.
    std::size_t capacity() const { return capacityBytes; }
    void clear();
    // Copies the bytes from `offset` on into blocks of the size set, at the same offsets, and
    // frees the old blocks.
    void reblock(std::uint64_t offset);

  private:
    struct Block {
        BlockPointer data;
        std::uint64_t start = 0;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    std::size_t indexOf(std::uint64_t offset) const;

    std::deque<Block> blocks;
    // The size of the next block.
    std::size_t size;
    std::size_t capacityBytes = 0;
    std::uint64_t endOffset = 0;
};

template <class Visit>
bool ByteStore::forEachPiece(std::uint64_t from, std::uint64_t to, Visit&& visit) const {
    if (from >= to) {
        return true;
    }
    for (std::size_t i = indexOf(from); i < blocks.size() && blocks[i].start < to; ++i) {
        const Block& block = blocks[i];
        const std::uint64_t first = from > block.start ? from : block.start;
        const std::uint64_t blockEnd = block.start + block.size;
        const std::uint64_t last = to < blockEnd ? to : blockEnd;
        if (first < last &&
            !visit(block.data.get() + (first - block.start), std::size_t(last - first))) {
            return false;
        }
    }
    return true;
}
