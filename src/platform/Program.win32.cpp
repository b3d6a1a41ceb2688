#include "Program.h"

namespace platform {

// A write to a pipe without reader fails with ERROR_NO_DATA on Windows; no signal ends the
// program.
void ignoreBrokenPipes() {}

// Windows asks a program to end by messages to its windows, which the window library answers.
EndRequests watchEndRequests() {
    return {};
}

} // namespace platform
