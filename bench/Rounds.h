#pragma once

// What the benchmarks that run without Google Benchmark share (mingw-w64 lacks it): rounds of
// ours and the limit in turn, timed in milliseconds, and one CSV line per role with the median:
// path,role,median_ms,rounds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// The times of one path's rounds, for each role.
struct Times {
    std::vector<double> ours;
    std::vector<double> limit;
};

// Round `round` of a path: ours first in even rounds, the limit first in odd ones, so that
// neither always runs on a machine that the other has just warmed. Each gives its milliseconds,
// or a negative number when it failed; false then, with the failure named on stderr.
inline bool runRound(int round, const char* path, Times& times, const std::function<double()>& ours,
                     const std::function<double()>& limit) {
    for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (turn == 0) == (round % 2 == 0);
        const double took = oursNow ? ours() : limit();
        if (took < 0) {
            std::fprintf(stderr, "%s/%s failed\n", path, oursNow ? "ours" : "limit");
            return false;
        }
        (oursNow ? times.ours : times.limit).push_back(took);
    }
    return true;
}

inline void printMedians(const char* path, const Times& times, int rounds) {
    std::printf("%s,ours,%.1f,%d\n", path, median(times.ours), rounds);
    std::printf("%s,limit,%.1f,%d\n", path, median(times.limit), rounds);
}

} // namespace bench
