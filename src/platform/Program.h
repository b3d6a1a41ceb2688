#pragma once

#include "Handle.h"

// What the program sets up for itself as a whole, once, at its start. Only main calls this.

namespace platform {

// Lets a write to a pipe that has lost its reader fail with an error instead of ending the
// program (SIGPIPE on POSIX; Windows has no such signal).
void ignoreBrokenPipes();

// Turns the requests to end the program that arrive as signals (SIGTERM, SIGINT and SIGHUP)
// into bytes on a pipe, so that the program can end through its normal path rather than in a
// signal handler: the returned read end becomes readable whenever one has come, and reading
// it empties it. noHandle when the pipe cannot be made or a signal not caught (with the cause),
// and on Windows, whose programs are asked to end by messages to their windows instead (without
// one).
struct EndRequests {
    Handle readEnd = noHandle;
    Status status;
};
EndRequests watchEndRequests();

} // namespace platform
