// Writes exactly argv[1] bytes to stdout: lines "%015zu\n" numbered from 0, the last one cut short.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::size_t total = std::strtoull(argv[1], nullptr, 10);
    std::string text;
    text.reserve(total + 16);
    char line[32];
    for (std::size_t number = 0; text.size() < total; ++number) {
        std::snprintf(line, sizeof line, "%015zu\n", number);
        text += line;
    }
    text.resize(total);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   std::fflush(stdout) == 0
               ? 0
               : 3;
}
