/*
 * Completes the kept text at each line feed: "ab", then "c\nd", returns "abc" and keeps "d".
 */
#include "LineCutter.h"

std::vector<std::string> LineCutter::cut(const char* chunk) {
    std::vector<std::string> lines;
    std::string_view rest(chunk);
    for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos; lf = rest.find('\n')) {
        unfinished.append(rest.substr(0, lf));
        lines.push_back(std::move(unfinished));
        // A moved-from string has unspecified contents, so it is emptied before reuse.
        unfinished.clear();
        rest.remove_prefix(lf + 1);
    }
    unfinished.append(rest);
    return lines;
}

std::string LineCutter::takeTail() {
    std::string tail = std::move(unfinished);
    unfinished.clear();
    return tail;
}
