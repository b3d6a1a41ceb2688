// Writes nothing until its input ends, then writes the lines of its input sorted byte by byte,
// all in one write, as sort does. A last line without its line feed gets one.
#include "../support/ChildIo.h"

#include <algorithm>
#include <string>
#include <vector>

int main() {
    std::string input;
    char buffer[4096];
    while (const std::size_t n = readSome(0, buffer, sizeof buffer)) {
        input.append(buffer, n);
    }
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < input.size();) {
        const std::size_t end = std::min(input.find('\n', from), input.size());
        lines.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string output;
    for (const std::string& line : lines) {
        output += line + '\n';
    }
    return writeAll(1, output.data(), output.size()) ? 0 : 1;
}
