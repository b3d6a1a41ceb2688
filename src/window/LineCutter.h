#pragma once

#include <string>
#include <string_view>
#include <vector>

// Cuts the child's output into lines at each line feed. The unfinished end of a chunk is kept
// and joined with the next chunk, so that a line read in pieces still comes out whole, once.
class LineCutter {
  public:
    // The lines that `chunk` (up to its first NUL) completes, in order, without their line
    // feeds; a carriage return before a line feed stays in its line. Empty lines count.
    std::vector<std::string> cut(const char* chunk);

    // The kept unfinished line, which is forgotten.
    std::string takeTail();

    const std::string& tail() const { return unfinished; }

  private:
    std::string unfinished;
};
