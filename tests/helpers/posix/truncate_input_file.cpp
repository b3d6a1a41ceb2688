// Copies its input to its output; once it has taken 64 KiB it truncates the file FILE (its
// argument) to 512 KiB.
#include "../../support/ChildIo.h"

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    char buffer[4096];
    std::size_t taken = 0;
    bool truncated = false;
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
        taken += n;
        if (!truncated && taken >= 64 * 1024) {
            truncated = true;
            if (::truncate(argv[1], 512 * 1024) != 0) {
                writeAll(1, "cannot truncate the file\n", 25);
            }
        }
    }
    return 0;
}
