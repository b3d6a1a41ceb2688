#include "Memory.h"

#include <windows.h>

namespace platform {

// Committed pages are made, zeroed, when first touched; Windows gives no cheaper kind.
char* allocateLargeBlock() {
    return static_cast<char*>(
        ::VirtualAlloc(nullptr, largeBlockSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void freeLargeBlock(char* block) {
    if (block != nullptr) {
        ::VirtualFree(block, 0, MEM_RELEASE);
    }
}

} // namespace platform
