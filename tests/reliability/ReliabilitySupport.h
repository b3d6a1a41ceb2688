#pragma once

// What the reliability tests look at beyond the shared test support: this process's memory, and
// scratch files of the numbered stream.

#include "Numbered.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

namespace reliability {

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
