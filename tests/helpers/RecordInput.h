#pragma once

// The body of the helpers that record their input: every byte that reaches standard input goes,
// in the order it came, to the file named by argv[1]. Each piece of at most `pieceSize` bytes is
// written through to the file before the next read, after `pause`, so that a test that reads the
// file sees how much has arrived. Exits 2 for a wrong argument count, 3 when the file cannot be
// opened, 4 when a write fails and 5 when the input fails or the file cannot be closed.

#include "../support/ChildIo.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

inline int recordInput(int argc, char** argv, std::size_t pieceSize,
                       std::chrono::milliseconds pause) {
    if (argc != 2) {
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        return 3;
    }
    std::vector<char> piece(pieceSize);
    for (;;) {
        const auto n = child_io::read(0, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::fclose(out) == 0 && n == 0 ? 0 : 5;
        }
        const auto count = static_cast<std::size_t>(n);
        if (std::fwrite(piece.data(), 1, count, out) != count || std::fflush(out) != 0) {
            return 4;
        }
        std::this_thread::sleep_for(pause);
    }
}
