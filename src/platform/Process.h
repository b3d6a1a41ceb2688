#pragma once

#include "Handle.h"

#include <optional>
#include <string>
#include <vector>

// Child processes. Only their owner reaps them: a live child through its process handle, and a
// child whose owner has gone through the orphan list. Nothing here waits for every child
// (waitpid(-1)) or handles SIGCHLD, so other parts of the program may have children of their
// own.

namespace platform {

struct SpawnedChild {
    Handle process = noHandle; // a pidfd; closing it neither waits for nor ends the child
    int pid = 0;
};

// Starts exactly the program at `path` with `arguments` (the first is the child's argv[0]).
// The child gets `input` as its descriptor 0 and `output` as 1 and 2, no other descriptor of
// ours, default signal dispositions, an empty signal mask and a session of its own with no
// controlling terminal; it inherits the environment and the current directory. Returns a child
// with pid 0 when it could not be started (no such program, no permission, not executable) or
// when the system gave no process handle for it; such a child is killed and left to the orphans.
SpawnedChild spawnChild(const std::string& path, const std::vector<std::string>& arguments,
                        Handle input, Handle output);

// How a child ended.
struct ChildEnd {
    enum class Way {
        exitCode, // `value` is the exit code
        signal,   // `value` is the number of the signal that ended it
        unknown,  // someone else has reaped it
    };
    Way way = Way::unknown;
    int value = 0;
};

// Reaps the child of `process` if it has ended, and tells how; nullopt while it runs. Never
// waits.
std::optional<ChildEnd> reapIfEnded(Handle process);

// Gives up the child: its process handle is closed, and its pid waits in the orphan list until
// reapOrphans reaps it. As it is not reaped before, its pid cannot be reused meanwhile.
void disown(Handle process, int pid);

// Reaps every orphan that has ended, without waiting for the others; true while any still runs.
bool reapOrphans();

// The abbreviation of a signal, such as "SIGKILL"; empty for a signal without one.
std::string signalName(int signal);

// Lets writes to a pipe without reader fail with an error instead of ending the program.
void ignoreBrokenPipeSignal();

} // namespace platform
