// Copies its input to its output; once it has taken 64 KiB it appends 64 KiB of the numbered
// stream, continuing where the file FILE (its argument) ends, to that file.
#include "../../support/ChildIo.h"
#include "../../support/Numbered.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool grow(const char* path) {
    const int file = ::open(path, O_WRONLY | O_APPEND);
    struct stat info {};
    if (file < 0 || ::fstat(file, &info) != 0) {
        return false;
    }
    NumberedStream more(static_cast<std::uint64_t>(info.st_size) / NumberedStream::recordSize);
    const std::string bytes = more.take(64 * 1024);
    const bool written = writeAll(file, bytes.data(), bytes.size());
    return ::close(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    char buffer[4096];
    std::size_t taken = 0;
    bool grown = false;
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        if (!writeAll(1, buffer, n)) {
            return 1;
        }
        taken += n;
        if (!grown && taken >= 64 * 1024) {
            grown = true;
            if (!grow(argv[1])) {
                writeAll(1, "cannot grow the file\n", 21);
            }
        }
    }
    return 0;
}
