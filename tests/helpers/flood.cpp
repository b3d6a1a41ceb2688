// Writes 100 MiB of the numbered stream to its output as fast as the pipe takes it, then ends.
#include "../reliability/ChildIo.h"
#include "../reliability/Numbered.h"

int main() {
    constexpr std::size_t total = 100u << 20;
    NumberedStream stream;
    static char buffer[64 * 1024];
    for (std::size_t sent = 0; sent < total; sent += sizeof buffer) {
        stream.fill(buffer, sizeof buffer);
        if (!writeAll(1, buffer, sizeof buffer)) {
            return 1;
        }
    }
    return 0;
}
