#include "Memory.h"

#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace platform {

namespace {

// Blocks given back, kept for the next allocation: their pages are marked free, so the system
// takes them whenever it needs memory, and until then a block costs neither page faults nor
// clearing again. At most as many as the largest backlog the controller keeps.
constexpr std::size_t mostKeptBlocks = 32;
std::mutex keptMutex;
std::vector<char*> keptBlocks;

char* mapBlock() {
    // Twice the size, so that an aligned block lies within; the rest is given back at once.
    const std::size_t mappedSize = 2 * largeBlockSize;
    void* mapped =
        ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    char* const start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::size_t lead = (largeBlockSize - address % largeBlockSize) % largeBlockSize;
    char* const block = start + lead;
    if (lead > 0) {
        ::munmap(start, lead);
    }
    ::munmap(block + largeBlockSize, mappedSize - lead - largeBlockSize);
    // Only advice: without huge pages the block works all the same.
    ::madvise(block, largeBlockSize, MADV_HUGEPAGE);
    return block;
}

} // namespace

char* allocateLargeBlock() {
    {
        const std::lock_guard lock(keptMutex);
        if (!keptBlocks.empty()) {
            char* const block = keptBlocks.back();
            keptBlocks.pop_back();
            return block;
        }
    }
    return mapBlock();
}

void freeLargeBlock(char* block) {
    if (block == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(keptMutex);
        if (keptBlocks.size() < mostKeptBlocks &&
            ::madvise(block, largeBlockSize, MADV_FREE) == 0) {
            keptBlocks.push_back(block);
            return;
        }
    }
    ::munmap(block, largeBlockSize);
}

} // namespace platform
