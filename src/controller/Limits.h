#pragma once

// The limits that a controller works within. The program keeps them at the values that
// Pipe_ctrls.h names (pipeCtrl::defaultLimits); tests and benchmarks construct controllers with
// shorter ones, to reach a limit quickly or to leave the pause out of a measurement.

#include <chrono>
#include <cstddef>

struct ControllerLimits {
    // The pause before every read of the output.
    std::chrono::milliseconds readDelay;
    // A write without a progress function gives up when the child has taken nothing for this
    // long.
    std::chrono::milliseconds stall;
    // Most output kept back while a write waits, and most handed over by one stop.
    std::size_t keptOutput;
};
