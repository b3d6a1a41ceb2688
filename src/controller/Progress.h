#pragma once

// The progress function of a controller, and how often it is told: at most every
// progressInterval, so that a long send or stop costs it no more than a window's repaint.

#include <chrono>
#include <cstdint>
#include <functional>

// Told how far a send or a stop has come, so that a window can repaint and offer to cancel.
// sendLine and sendFile tell `sent` bytes of the line or file reached the child's input pipe, of
// the `total` it held (a file: when it was opened); stop and endChild tell the bytes of output
// handed over so far, with a total of 0. Each calls it between its pieces and while it waits for
// the child, at most every progressInterval and at least that often while it waits. Returning
// false cancels. An exception it throws ends the operation too and reaches its caller, a file
// released (a stop's release is then left to the destructor). It must not call the controller
// that calls it.
using ProgressFunc = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

class ProgressTeller {
  public:
    // Least time between two calls of the progress function.
    static constexpr std::chrono::milliseconds interval{50};

    void set(ProgressFunc function) { progress = std::move(function); }
    // Whether a progress function decides how long a wait may take.
    bool isSet() const { return static_cast<bool>(progress); }
    // An operation begins: its first call comes once an interval has passed.
    void begin() { lastCall = Clock::now(); }
    // True when the progress function allows going on: it is called once an interval has passed
    // since its last call, and always allows when there is none.
    bool allows(std::uint64_t done, std::uint64_t total);

  private:
    using Clock = std::chrono::steady_clock;
    ProgressFunc progress;
    Clock::time_point lastCall;
};
