#pragma once

#include "Handle.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Child processes. Only their owner reaps them: a live child through its process handle, and a
// child whose owner has gone through the orphan list. Nothing here waits for every child
// (waitpid(-1)) or handles SIGCHLD, so other parts of the program may have children of their
// own.

namespace platform {

// The command line that starts `program` with `parameters`: the program's path, one space, the
// parameters as they are. The path is quoted when it holds a space, or (on POSIX) another
// character that the splitting of spawnChild would take for a quote, an escape or a blank.
std::string commandLine(const std::string& program, const std::string& parameters);

// Why a child could not be started, as far as the caller tells the user.
enum class SpawnFailure {
    none,
    unclosedQuote,       // the command line has a quote that is not closed (POSIX only)
    noExecutePermission, // the file may not be run
    notAProgram,         // the file is no program that the system can run
    other,               // see `cause`
};

struct SpawnedChild {
    OwnedHandle process; // releasing it neither waits for nor ends the child
    OwnedHandle thread;  // its first thread on Windows; none on POSIX
    // On Windows the job that holds the child and every process it starts in turn; releasing it
    // leaves them running. None on POSIX, where the child's process group stands for it.
    OwnedHandle group;
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0; // on POSIX the process id, as a first thread's id is
    SpawnFailure failure = SpawnFailure::none;
    int cause = 0; // the system's cause of the failure (errno, GetLastError()), 0 without one
};

// Starts exactly the file `program`, never one found elsewhere, with `line` as commandLine()
// made it for that program. Windows hands the line to the child whole; POSIX splits it into the
// child's arguments by the shell's word rules, without any expansion, as the text never reaches
// a shell. The child gets `input` as its standard input and `output` as its standard output and
// error, and no other handle of ours; it inherits the environment and the current directory.
// On POSIX it starts with every signal at its default, an empty signal mask and a session of its
// own with no controlling terminal; on Windows its window, if any, is hidden, and it starts in
// a job of its own, `group`, which its own children join. processId is 0
// when the child could not be started; one that started but could not be watched is killed and
// left to the orphans.
SpawnedChild spawnChild(const std::string& program, const std::string& line, Handle input,
                        Handle output);

// How a child ended.
struct ChildEnd {
    enum class Way {
        exitCode,   // `value` is the exit code
        signal,     // `value` is the number of the signal that ended it (POSIX only)
        terminated, // ended by signalGroup's terminate or kill (Windows only)
        unknown,    // someone else has reaped it
    };
    Way way = Way::unknown;
    int value = 0;
};

struct Reaping {
    // How the child ended; nullopt while it runs.
    std::optional<ChildEnd> end;
    // The cause when the system could not tell. The child is then taken as running on POSIX,
    // where it can still be reaped later, and as ended in an unknown way on Windows.
    Status status;
};

// Reaps the child of `process` if it has ended, and tells how. Never waits. The process handle
// stays open.
Reaping reapIfEnded(Handle process);

// Gives up the child: it waits in the orphan list until reapOrphans finds it ended, and its
// process handle and its group go with it. As it is not reaped before, its process id cannot be
// reused meanwhile, and signalGroup and groupRemains still reach its group by that id.
void disown(OwnedHandle process, OwnedHandle group, std::uint32_t processId);

// Reaps every orphan that has ended, without waiting for the others; true while any still runs.
// How each one ended is kept for takeEndedOrphans, the latest maxEndedOrphans of them.
bool reapOrphans();

// An orphan that reapOrphans has reaped.
struct EndedOrphan {
    std::uint32_t processId = 0;
    ChildEnd end;
};
inline constexpr std::size_t maxEndedOrphans = 256;
// The orphans reaped since the last call, oldest first; each is told once.
std::vector<EndedOrphan> takeEndedOrphans();

// What can be asked of a running child and of the processes it has started in turn.
enum class GroupSignal {
    interrupt, // as Ctrl+C in a terminal: SIGINT; on Windows a console's CTRL_C_EVENT
    terminate, // a request to end: SIGTERM; on Windows the child is ended at once
    kill,      // ends them at once: SIGKILL; TerminateProcess on Windows
};

// Sends `signal` to the child `processId` and to what it has started: its group, as spawnChild
// gave it (noHandle once disowned). On POSIX that is the child's process group: the child leads
// a session of its own, and its children stay in its group unless they leave it, also after the
// child has ended. A group whose reaped leader's number has gone to another process is no longer
// the child's, and is never signalled: ESRCH. On Windows it is the child's job, which its
// processes cannot leave: terminate and kill end them all at once, and an interrupt goes to the
// console that they share, which it needs: without one it fails.
Status signalGroup(Handle group, std::uint32_t processId, GroupSignal signal);

// Never waits. True while any process of the child's group runs: on POSIX of the group that the
// child `processId` leads, the child until it ends and what it started and left in its group,
// also after the child has been reaped; a process that has ended and waits to be reaped runs no
// more. On Windows of its job. `group` as for signalGroup.
bool groupRemains(Handle group, std::uint32_t processId);

// Waits at most `timeout` for the child of `process` to end, without reaping it; true once it
// has ended.
bool waitForEnd(Handle process, std::chrono::milliseconds timeout);

// The abbreviation of a signal, such as "SIGKILL"; empty for a signal without one, and always
// on Windows, which has no signals.
std::string signalName(int signal);

} // namespace platform
