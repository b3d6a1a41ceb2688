/*
 * Holds a byte stream in a queue of blocks, filled at the back and freed at the front. Neither end
 * renumbers anything, so a byte keeps its offset until clear() starts again at 0. Reads find their
 * first block by binary search.
 */
#include "ByteStore.h"

#include <algorithm>
#include <cstring>

std::uint64_t ByteStore::append(std::string_view bytes) {
    const std::uint64_t start = endOffset;
    while (!bytes.empty()) {
        if (blocks.empty() || blocks.back().size == blocks.back().capacity) {
            blocks.push_back({allocateBlock(size), endOffset, 0, size});
            capacityBytes += size;
        }
        Block& last = blocks.back();
        // With blocks of 4 and 3 bytes held, 6 more go in as pieces of 1, 4 and 1.
        const std::size_t piece = std::min(bytes.size(), last.capacity - last.size);
        std::memcpy(last.data.get() + last.size, bytes.data(), piece);
        last.size += piece;
        endOffset += piece;
        bytes.remove_prefix(piece);
    }
    return start;
}

std::size_t ByteStore::indexOf(std::uint64_t offset) const {
    // The last block that starts at or before `offset`.
    const auto after = std::upper_bound(
        blocks.begin(), blocks.end(), offset,
        [](std::uint64_t value, const Block& block) { return value < block.start; });
    // With blocks starting at 0, 4 and 8, offset 5 finds the one at 8 and steps back to index 1.
    // An empty store gives 0 too, so at() and blockAround() need a block to exist.
    return after == blocks.begin() ? 0 : std::size_t(after - blocks.begin() - 1);
}

char ByteStore::at(std::uint64_t offset) const {
    const Block& block = blocks[indexOf(offset)];
    return block.data[offset - block.start];
}

void ByteStore::copy(std::uint64_t from, std::uint64_t to, char* out) const {
    forEachPiece(from, to, [&out](const char* data, std::size_t size) {
        std::memcpy(out, data, size);
        out += size;
        return true;
    });
}

std::pair<std::uint64_t, std::uint64_t> ByteStore::blockAround(std::uint64_t offset) const {
    const Block& block = blocks[indexOf(offset)];
    return {block.start, block.start + block.size};
}

void ByteStore::releaseBefore(std::uint64_t offset) {
    // The last block stays even when it ends before `offset`, as append() fills it further.
    while (blocks.size() > 1 && blocks.front().start + blocks.front().size <= offset) {
        capacityBytes -= blocks.front().capacity;
        blocks.pop_front();
    }
}

std::uint64_t ByteStore::secondBlockStart() const {
    return blocks.size() > 1 ? blocks[1].start : endOffset;
}

void ByteStore::clear() {
    blocks.clear();
    capacityBytes = 0;
    endOffset = 0;
}

void ByteStore::reblock(std::uint64_t offset) {
    ByteStore copy(size);
    // Set before the first append, which takes its block's start from here.
    copy.endOffset = offset;
    forEachPiece(offset, endOffset, [&copy](const char* data, std::size_t size) {
        copy.append({data, size});
        return true;
    });
    *this = std::move(copy);
}
