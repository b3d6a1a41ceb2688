// Writes 100 numbered records, closes its standard output and error, then goes on reading its
// input to the end and ends.
#include "../../support/ChildIo.h"
#include "../../support/Numbered.h"

int main() {
    const std::string records = NumberedStream().take(100 * NumberedStream::recordSize);
    if (!writeAll(1, records.data(), records.size())) {
        return 1;
    }
    ::close(1);
    ::close(2);
    char buffer[4096];
    while (readSome(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
