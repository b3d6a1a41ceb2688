// Holds its input unread until told, then tells how much of it came. Copies the first argv[2]
// bytes of its input (none when not given) to its output as they come; then reads nothing until
// the file argv[1] exists, looking for it every few milliseconds; then reads its input to the
// end and writes the count of the bytes read since, as a decimal number and a line feed.
// Exits 2 for wrong arguments, 1 when its output has gone.
#include "../support/ChildIo.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

bool echoFirst(std::size_t bytes) {
    char buffer[4096];
    while (bytes > 0) {
        const std::size_t n = readSome(0, buffer, std::min(bytes, sizeof buffer));
        if (n == 0) {
            return true;
        }
        if (!writeAll(1, buffer, n)) {
            return false;
        }
        bytes -= n;
    }
    return true;
}

void waitFor(const std::filesystem::path& file) {
    std::error_code unknown;
    while (!std::filesystem::exists(file, unknown)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::size_t countToTheEnd() {
    char buffer[65536];
    std::size_t count = 0;
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        count += n;
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        return 2;
    }
    if (!echoFirst(argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0)) {
        return 1;
    }
    waitFor(argv[1]);
    const std::string count = std::to_string(countToTheEnd()) + "\n";
    return writeAll(1, count.data(), count.size()) ? 0 : 1;
}
