/*
 * Splits a parameter line into words in one pass, and quotes words so that the same pass gives
 * them back. At a quote, run hands over to singleQuoted or doubleQuoted, which leave pos just past
 * the closing one or report that there is none. Text gathers in word until a blank or the end, so
 * touching pieces make one word: a'b c'd gives ab cd.
 */
#include "CommandLine.posix.h"

#include "Parameters.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

class Splitter {
  public:
    explicit Splitter(std::string_view text) : text(text) {}

    std::optional<std::vector<std::string>> run() {
        while (pos < text.size()) {
            const char c = text[pos++];
            if (isBlank(c)) {
                endWord();
            } else if (c == '\'') {
                // Set before anything is read, so that '' alone still gives an empty word.
                inWord = true;
                if (!singleQuoted()) {
                    return std::nullopt;
                }
            } else if (c == '"') {
                inWord = true;
                if (!doubleQuoted()) {
                    return std::nullopt;
                }
            } else if (c == '\\' && pos < text.size()) {
                add(text[pos++]);
            } else {
                // Also takes a backslash that ends the text: it has nothing to escape and stays
                // literal.
                add(c);
            }
        }
        endWord();
        return std::move(words);
    }

  private:
    bool singleQuoted() {
        const std::size_t close = text.find('\'', pos);
        if (close == std::string_view::npos) {
            return false;
        }
        word.append(text.substr(pos, close - pos));
        pos = close + 1;
        return true;
    }

    bool doubleQuoted() {
        while (pos < text.size()) {
            const char c = text[pos++];
            if (c == '"') {
                return true;
            }
            // Before another character the backslash stays: "a\b" keeps all three characters.
            if (c == '\\' && pos < text.size() && (text[pos] == '"' || text[pos] == '\\')) {
                word += text[pos++];
            } else {
                word += c;
            }
        }
        return false;
    }

    void add(char c) {
        word += c;
        inWord = true;
    }

    void endWord() {
        // Blanks in a row, or at either end, add no empty words.
        if (inWord) {
            words.push_back(std::move(word));
            word.clear();
            inWord = false;
        }
    }

    std::string_view text;
    std::size_t pos = 0;
    std::string word;
    bool inWord = false;
    std::vector<std::string> words;
};

} // namespace

std::optional<std::vector<std::string>> splitParameters(std::string_view parameters) {
    return Splitter(parameters).run();
}

std::string quoteParameter(std::string_view word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            // Closes the quotes, adds an escaped quote and opens them again: it's becomes
            // 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// Only what splitParameters treats specially needs quotes; an empty word needs them to exist.
std::string joinParameters(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        // Compares addresses, not texts, so a later word equal to the first still gets its space.
        if (&word != &words.front()) {
            joined += ' ';
        }
        const bool plain = !word.empty() && word.find_first_of(" \t\n'\"\\") == std::string::npos;
        joined += plain ? word : quoteParameter(word);
    }
    return joined;
}
