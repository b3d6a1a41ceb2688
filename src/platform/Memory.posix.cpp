#include "Memory.h"

#include <cstdint>
#include <sys/mman.h>

namespace platform {

char* allocateLargeBlock() {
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

void freeLargeBlock(char* block) {
    if (block != nullptr) {
        ::munmap(block, largeBlockSize);
    }
}

} // namespace platform
