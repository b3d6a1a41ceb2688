// Copies everything that reaches its standard input, byte for byte, to the file named by argv[1].
#include "RecordInput.h"

int main(int argc, char** argv) {
    return recordInput(argc, argv, 65536, std::chrono::milliseconds(0));
}
