// Writes "before a NUL" and a NUL as the last byte of its first write; after a line on its
// input it writes a line of invalid UTF-8, a 1 MiB line without a line feed (the letters a to z
// over and over) and the CR-only line ends "cr1\rcr2\rcr3\r", then ends.
#include "../support/ChildIo.h"

#include <string>

int main() {
    const char first[] = "before a NUL"; // the NUL that ends the literal is written too
    if (!writeAll(1, first, sizeof first)) {
        return 1;
    }
    char c = 0;
    while (readSome(0, &c, 1) == 1 && c != '\n') {
    }
    std::string rest = "\xff\xfe\xc3\x28 invalid \xe2\x82 UTF-8\n";
    for (std::size_t i = 0; i < (1u << 20); ++i) {
        rest += static_cast<char>('a' + i % 26);
    }
    rest += "cr1\rcr2\rcr3\r";
    return writeAll(1, rest.data(), rest.size()) ? 0 : 1;
}
