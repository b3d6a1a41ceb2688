/*
 * A byte queue over a deque of blocks: reads fill the last block, and take empties the first. Each
 * room must be followed by its commit before any take or clear, because take also drops a block
 * that nothing was committed to.
 */
#include "OutputBacklog.h"

#include <algorithm>
#include <new>

std::span<char> OutputBacklog::room(std::size_t wanted) {
    if (wanted == 0) {
        return {};
    }
    if (blocks.empty() || blocks.back().end == blockSize) {
        Block block;
        block.bytes = spare ? std::move(spare) : Memory(platform::allocateLargeBlock());
        if (!block.bytes) {
            throw std::bad_alloc();
        }
        blocks.push_back(std::move(block));
    }
    Block& last = blocks.back();
    return {last.bytes.get() + last.end, std::min(wanted, blockSize - last.end)};
}

void OutputBacklog::commit(std::size_t bytes) {
    // After room(0) there may be no block at all, so back() must not be reached.
    if (bytes > 0) {
        blocks.back().end += bytes;
        held += bytes;
    }
}

std::size_t OutputBacklog::take(char* out, std::size_t count) {
    std::size_t moved = 0;
    while (moved < count && !blocks.empty()) {
        Block& first = blocks.front();
        const std::size_t part = std::min(count - moved, first.end - first.begin);
        std::copy_n(first.bytes.get() + first.begin, part, out + moved);
        first.begin += part;
        moved += part;
        // Also true for a block whose read brought nothing, which moves 0 bytes and goes.
        if (first.begin == first.end) {
            spare = std::move(first.bytes);
            blocks.pop_front();
        }
    }
    held -= moved;
    return moved;
}

void OutputBacklog::clear() {
    blocks.clear();
    spare.reset();
    held = 0;
}
