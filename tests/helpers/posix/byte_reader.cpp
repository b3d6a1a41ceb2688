// Reads its input one byte at a time, pausing argv[1] microseconds before each byte, and
// discards it; ends at the end of its input.
#include <cerrno>
#include <cstdlib>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const long micros = argc > 1 ? std::atol(argv[1]) : 1000;
    const timespec pause{micros / 1000000, (micros % 1000000) * 1000};
    char byte;
    for (;;) {
        nanosleep(&pause, nullptr);
        const ssize_t n = read(0, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) {
            return 0;
        }
    }
}
