// Writes the line "y" without end, as yes does, argv[1] lines in each write (1 without an
// argument); ends only when its output has gone.
#include "../support/ChildIo.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1;
    std::string text;
    for (long i = 0; i < lines; ++i) {
        text += "y\n";
    }
    while (writeAll(1, text.data(), text.size())) {
    }
    return 0;
}
