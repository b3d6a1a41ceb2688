// Takes its input slowly, 1024 bytes at most every 5 ms, and appends each piece at once to the
// file named by argv[1], so that a test can tell how much has arrived at any moment.
#include "../../support/ChildIo.h"

#include <fcntl.h>
#include <time.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (out < 0) {
        return 3;
    }
    const timespec pause{0, 5'000'000};
    char buffer[1024];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(out, buffer, n)) {
            return 4;
        }
        ::nanosleep(&pause, nullptr);
    }
    return ::close(out) == 0 ? 0 : 5;
}
