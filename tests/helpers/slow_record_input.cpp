// Takes its input slowly, 1024 bytes at most every 5 ms, so that a test can tell how much has
// arrived at any moment.
#include "RecordInput.h"

int main(int argc, char** argv) {
    return recordInput(argc, argv, 1024, std::chrono::milliseconds(5));
}
