#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer on a broken invariant, so that it keeps the input that broke it.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
