// Writes exactly argv[1] bytes of the numbered stream to its output, as fast as the pipe takes
// them, then ends.
#include "../support/ChildIo.h"
#include "../support/Numbered.h"

#include <algorithm>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::size_t left = std::strtoull(argv[1], nullptr, 10);
    NumberedStream stream;
    static char buffer[64 * 1024];
    while (left > 0) {
        const std::size_t size = std::min(left, sizeof buffer);
        stream.fill(buffer, size);
        if (!writeAll(1, buffer, size)) {
            return 1;
        }
        left -= size;
    }
    return 0;
}
