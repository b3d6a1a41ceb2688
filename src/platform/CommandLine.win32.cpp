#include "Parameters.h"

namespace {

// As the C runtime reads it back: backslashes are literal except before a quote, where each
// pair gives one backslash and an odd one escapes the quote.
std::string quotedForTheRuntime(const std::string& word) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

} // namespace

std::string joinParameters(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        if (&word != &words.front()) {
            joined += ' ';
        }
        const bool plain = !word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos;
        joined += plain ? word : quotedForTheRuntime(word);
    }
    return joined;
}
