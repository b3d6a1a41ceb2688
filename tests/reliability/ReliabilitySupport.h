#pragma once

// What the reliability tests look at from outside the controller: this process's descriptors,
// its children, its memory, and scratch files of the numbered stream.

#include "Numbered.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace reliability {

// The descriptors this process holds open.
std::size_t openDescriptorCount();

// Children of this process in state `state` ('Z' for zombies); any state when `state` is 0.
std::size_t childCount(char state = 0);

// The process's state letter from /proc (R, S, Z...), or 0 when there is no such process.
char processState(pid_t pid);

// Waits at most `limit` for the controllers' ended children to be reaped, calling the reap path
// the way a new start would; true when `pid` is gone.
bool reapChild(pid_t pid, std::chrono::milliseconds limit);

// Resident memory of this process in bytes (VmRSS).
std::size_t residentBytes();

// A directory of its own under the test's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return dir; }
    // Writes the first `size` bytes of the numbered stream to `name` in this directory.
    std::string numberedFile(const std::string& name, std::size_t size) const;

  private:
    std::string dir;
};

} // namespace reliability
