// Neither reads its input nor writes: sleeps argv[1] seconds, whatever becomes of its input,
// then ends.
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::atol(argv[1])));
    return 0;
}
