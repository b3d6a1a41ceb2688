// Copies its input to its output as it comes, until its input ends.
#include "../support/ChildIo.h"

int main() {
    char buffer[4096];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
    }
    return 0;
}
