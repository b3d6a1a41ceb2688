#pragma once

// The limits that a controller works within. The program keeps them at the values that
// Pipe_ctrls.h names; tests shorten them through pipeCtrlTestAccess, to reach a limit quickly.

#include <chrono>
#include <cstddef>
#include <optional>

struct ControllerLimits {
    // A write without a progress function gives up when the child has taken nothing for this
    // long.
    std::chrono::milliseconds stall;
    // Most output kept back while a write waits, and most handed over by one stop.
    std::size_t keptOutput;

    // The read delay of every controller constructed from now on, when set.
    static inline std::optional<std::chrono::milliseconds> initialReadDelay;
};
