// Neither reads its input nor writes: sleeps argv[1] seconds, whatever becomes of its input,
// then ends. Given "quiet" after the seconds, it first closes its output and error, so that
// their reader meets their end at once.
#include "../support/ChildIo.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "quiet") == 0)) {
        return 2;
    }
    if (argc == 3) {
        child_io::close(1);
        child_io::close(2);
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atol(argv[1])));
    return 0;
}
