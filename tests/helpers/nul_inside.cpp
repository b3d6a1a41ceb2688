// Writes the 13 bytes "before", NUL, "after", line feed to stdout in one write.
#include "../support/ChildIo.h"

int main() {
    static const char text[] = "before\0after\n";
    return child_io::write(1, text, sizeof text - 1) == sizeof text - 1 ? 0 : 3;
}
