#pragma once

#include "platform/Memory.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <span>

// The child's output kept in the order it came, until it is handed out. It grows by whole large
// blocks, so what it holds is never copied to make room and memory is never cleared before a
// read fills it; the latest block handed out is kept for the next growth.
class OutputBacklog {
  public:
    static constexpr std::size_t blockSize = platform::largeBlockSize;

    std::size_t size() const { return held; }
    bool empty() const { return held == 0; }

    // Free room at the end for at most `wanted` bytes, which a read fills and commit() then
    // adds. It may be smaller than asked for; it is empty only when `wanted` is 0. Throws
    // std::bad_alloc when there is no memory for it.
    std::span<char> room(std::size_t wanted);
    void commit(std::size_t bytes);

    // Moves at most `count` bytes from the front to `out`; how many it moved.
    std::size_t take(char* out, std::size_t count);

    // Drops what is held and gives its memory back.
    void clear();

  private:
    struct FreeBlock {
        void operator()(char* block) const { platform::freeLargeBlock(block); }
    };
    using Memory = std::unique_ptr<char[], FreeBlock>;

    struct Block {
        Memory bytes;
        std::size_t begin = 0; // the first byte not yet handed out
        std::size_t end = 0;   // the end of what has been read into it
    };

    std::deque<Block> blocks;
    Memory spare;
    std::size_t held = 0;
};
