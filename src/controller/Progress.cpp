/*
 * Rations calls of the progress function; between them, work goes on.
 */
#include "Progress.h"

bool ProgressTeller::allows(std::uint64_t done, std::uint64_t total) {
    if (!progress) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (now - lastCall < interval) {
        return true;
    }
    // Stamped before the call, whose own duration thus counts towards the interval.
    lastCall = now;
    return progress(done, total);
}
