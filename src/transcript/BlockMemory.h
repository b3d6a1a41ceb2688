#pragma once

#include "platform/Memory.h"

#include <cstddef>
#include <memory>
#include <new>

// Memory for a block of a transcript's bytes or index. A block of the size of the system's
// large blocks comes from there, so that filling it takes one page fault where ordinary pages
// take 512, and a block given back is had again without faults or clearing; a smaller block, as
// a small bound makes, comes from the heap.
struct BlockFree {
    std::size_t size = 0;
    void operator()(char* block) const {
        if (size == platform::largeBlockSize) {
            platform::freeLargeBlock(block);
        } else {
            delete[] block;
        }
    }
};
using BlockPointer = std::unique_ptr<char[], BlockFree>;

// Not cleared: every byte is written before it is read.
inline BlockPointer allocateBlock(std::size_t size) {
    if (size != platform::largeBlockSize) {
        return BlockPointer(new char[size], BlockFree{size});
    }
    char* const block = platform::allocateLargeBlock();
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return BlockPointer(block, BlockFree{size});
}
