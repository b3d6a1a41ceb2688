// Ends at once with the exit code argv[1], without reading or writing anything.
#include <cstdlib>

int main(int argc, char** argv) {
    return argc == 2 ? std::atoi(argv[1]) : 2;
}
