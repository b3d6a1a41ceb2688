// Writes the 13 bytes "before", NUL, "after", line feed to stdout in one write.
#include <unistd.h>

int main() {
    static const char text[] = "before\0after\n";
    return ::write(STDOUT_FILENO, text, sizeof text - 1) == sizeof text - 1 ? 0 : 3;
}
