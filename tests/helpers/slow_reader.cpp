// Takes its input slowly, at most 256 bytes at a time with a 2 ms pause before each read; the
// input must be the numbered stream, and for every 4096 bytes taken it writes the next numbered
// record. Writes "input corrupted" and ends if the input differs; otherwise ends at its end.
#include "../support/ChildIo.h"
#include "../support/Numbered.h"

#include <chrono>
#include <thread>

int main() {
    NumberedStream expected;
    NumberedStream records;
    char buffer[256];
    std::size_t taken = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t n = readSome(0, buffer, sizeof buffer);
        if (n == 0) {
            return 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (buffer[i] != expected.next()) {
                writeAll(1, "input corrupted\n", 16);
                return 1;
            }
            if (++taken % 4096 == 0) {
                char record[NumberedStream::recordSize];
                records.fill(record, sizeof record);
                writeAll(1, record, sizeof record);
            }
        }
    }
}
