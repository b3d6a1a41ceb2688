// Prints each of its arguments after argv[0] on a line of its own, framed by < and >.
#include "../support/ChildIo.h"

#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::printf("<%s>\n", argv[i]);
    }
    return 0;
}
