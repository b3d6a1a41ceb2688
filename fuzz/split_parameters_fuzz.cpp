// Feeds arbitrary parameter texts to the word splitter and checks what it promises: blanks
// alone never make an empty word, and the quoted rendering of the words splits back into them.
#include "Invariant.h"
#include "platform/CommandLine.posix.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<std::string>> words = splitParameters(text);
    if (!words) {
        // Only an unclosed quote is refused, so a text without quotes always splits.
        if (text.find_first_of("'\"") == std::string_view::npos) {
            fail("a text without quotes was refused");
        }
        return 0;
    }
    if (text.find_first_of("'\"") == std::string_view::npos) {
        for (const std::string& word : *words) {
            if (word.empty()) {
                fail("an empty word came from unquoted blanks");
            }
        }
    }
    std::string rendering;
    for (const std::string& word : *words) {
        rendering += (rendering.empty() ? "" : " ") + quoteParameter(word);
    }
    const std::optional<std::vector<std::string>> again = splitParameters(rendering);
    if (!again) {
        fail("the quoted rendering was refused");
    }
    if (*again != *words) {
        fail("the quoted rendering split into other words");
    }
    return 0;
}
