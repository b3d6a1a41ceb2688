// Writes out1, err1, out2, err2, out3 as lines, alternating between standard output and
// standard error, each with a write of its own and in this order.
#include "../support/ChildIo.h"

#include <cstring>

int main() {
    const char* lines[] = {"out1\n", "err1\n", "out2\n", "err2\n", "out3\n"};
    for (int i = 0; i < 5; ++i) {
        const int fd = i % 2 == 0 ? 1 : 2;
        if (!writeAll(fd, lines[i], std::strlen(lines[i]))) {
            return 1;
        }
    }
    return 0;
}
