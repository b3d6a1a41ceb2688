#pragma once

#include <cstddef>

// Memory for large buffers that are written once and read once, such as output kept back.

namespace platform {

// The size of a large block: a huge page on x86-64, so that filling a block takes one page
// fault where ordinary pages would take 512.
inline constexpr std::size_t largeBlockSize = 2u << 20;

// A block of largeBlockSize bytes straight from the system, aligned to its size and backed by
// huge pages where the system has them to spare; its pages are made when first written.
// nullptr when there is no memory for it.
char* allocateLargeBlock();

// Gives a block from allocateLargeBlock back. Up to 32 blocks are kept for the next allocations,
// their pages marked free so that the system takes them back whenever it needs memory; until it
// does, a kept block is had again without page faults or clearing. nullptr is ignored.
void freeLargeBlock(char* block);

} // namespace platform
