#include "Memory.h"

#include <mutex>
#include <vector>
#include <windows.h>

namespace platform {

namespace {

// Blocks given back, kept for the next allocation: their pages are reset, so the system takes
// them whenever it needs memory instead of writing them to the page file, and until then a
// block costs neither page faults nor clearing again. At most as many as the largest backlog
// the controller keeps.
constexpr std::size_t mostKeptBlocks = 32;
std::mutex keptMutex;
std::vector<char*> keptBlocks;

} // namespace

// Committed pages are made, zeroed, when first touched; Windows gives no cheaper kind.
char* allocateLargeBlock() {
    {
        const std::lock_guard lock(keptMutex);
        if (!keptBlocks.empty()) {
            char* const block = keptBlocks.back();
            keptBlocks.pop_back();
            return block;
        }
    }
    return static_cast<char*>(
        ::VirtualAlloc(nullptr, largeBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void freeLargeBlock(char* block) {
    if (block == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(keptMutex);
        if (keptBlocks.size() < mostKeptBlocks &&
            ::VirtualAlloc(block, largeBlockSize, MEM_RESET, PAGE_READWRITE) != nullptr) {
            keptBlocks.push_back(block);
            return;
        }
    }
    ::VirtualFree(block, 0, MEM_RELEASE);
}

} // namespace platform
