#pragma once

// The child of a controller: its process, its first thread, its group (its job on Windows), and
// how it ended. The only owner of those handles.

#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class ChildProcess {
  public:
    // Takes over the handles of a child that spawnChild has started; forgets how an earlier
    // child ended.
    void adopt(platform::SpawnedChild&& child);

    // True once a child was adopted; it stays so after release.
    bool started() const { return pid != 0; }
    std::uint32_t processId() const { return pid; }

    // Never waits. True while the child runs; once it has ended, reaps it, keeps how it ended
    // and releases its process handle. False without a child and once it is released.
    bool reapUnlessRunning();
    // False without a child, and for one that runs or that is released.
    bool hasEnded();
    // Never waits. True while any process of the child's group runs, the child's own among
    // them, also once the child has been reaped or left running by release.
    bool groupRuns();
    platform::Status signal(platform::GroupSignal signal) const;
    // Waits at most `timeout` for a child that is not reaped yet to end; false without one.
    bool waitForEnd(std::chrono::milliseconds timeout) const;

    // A child that runs is left to the orphans, one that has ended is reaped; its first thread's
    // handle goes either way. The group stays for the signals to reach what the child left.
    void release();
    // Lets go of the group as well: the controller has done with the child.
    void releaseGroup();

    // How the child ended, once reapUnlessRunning found it ended; empty while that is not known.
    std::string endingText() const;
    // True once release has left a child that still ran.
    bool leftRunning() const { return leftBehind; }

  private:
    platform::OwnedHandle hProcess;
    platform::OwnedHandle hThread;
    platform::OwnedHandle hGroup; // the child's job on Windows
    std::uint32_t pid = 0;
    std::optional<platform::ChildEnd> end;
    bool leftBehind = false;
};
