#pragma once

#include "Handle.h"

#include <string>
#include <vector>

// Child processes.

namespace platform {

struct SpawnedChild {
    Handle process = noHandle; // a pidfd; closing it neither waits for nor ends the child
    int pid = 0;
};

// Starts exactly the program at `path` with `arguments` (the first is the child's argv[0]).
// The child gets `input` as its descriptor 0 and `output` as 1 and 2, no other descriptor of
// ours, default signal dispositions, an empty signal mask and a session of its own with no
// controlling terminal; it inherits the environment and the current directory. Returns a child
// with pid 0 when it could not be started (no such program, no permission, not executable).
SpawnedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        Handle input, Handle output);

// Reaps every child started by spawnChild that has ended, without waiting for the others.
void reapEndedChildren();

// Lets writes to a pipe without reader fail with an error instead of ending the program.
void ignoreBrokenPipeSignal();

} // namespace platform
