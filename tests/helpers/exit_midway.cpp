// Takes its input, which must be the numbered stream, and writes the next numbered record for
// every 64 KiB of it; after 1 MiB it ends at once, in the middle of whatever is being sent: with
// exit code 9, or, given the argument "sigkill" (POSIX only), killed by SIGKILL. Writes "input
// corrupted" and ends if the input differs from the stream.
#include "../support/ChildIo.h"
#include "../support/Numbered.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // SIGKILL exists on POSIX only.
    [[maybe_unused]] const bool kill = argc > 1 && std::strcmp(argv[1], "sigkill") == 0;
    constexpr std::size_t block = 64 * 1024;
    NumberedStream expected;
    NumberedStream records;
    char buffer[4096];
    std::size_t taken = 0;
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != expected.next()) {
                writeAll(1, "input corrupted\n", 16);
                return 1;
            }
            if (++taken % block == 0) {
                char record[NumberedStream::recordSize];
                records.fill(record, sizeof record);
                writeAll(1, record, sizeof record);
                if (taken == 16 * block) {
#ifdef SIGKILL
                    if (kill) {
                        std::raise(SIGKILL);
                    }
#endif
                    std::_Exit(9);
                }
            }
        }
    }
    return 0;
}
