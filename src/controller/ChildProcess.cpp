// The child process itself: whether it has ended, ending it, and letting it go.

#include "Pipe_ctrls.h"
#include "platform/Pipe.h"

// False without a child, and for a child that runs or that this controller no longer watches.
bool pipeCtrl::childHasEnded() {
    return !reapChildUnlessRunning() && childEnd.has_value();
}

// Asks the child's group to end, then kills what is left of it once endingGrace has passed. The
// group is done once none of it runs, what the child left behind included, whether it holds the
// output pipe or not. The output is kept meanwhile, so that a child which says goodbye does not
// block on a full pipe. The progress function keeps the window painted; its cancel kills at once.
platform::Status pipeCtrl::terminateChild() {
    const std::uint32_t pid = procInfo.dwProcessId;
    const auto done = [&] {
        // A child that stop has left running is an orphan by now: its reaping tells its end.
        platform::reapOrphans();
        return !childGroupRuns();
    };
    if (pid == 0 || done()) {
        return {};
    }
    // Our copies of the child's ends go first, so that the output can reach its end.
    releaseChildsEnds();
    const platform::Status asked =
        platform::signalGroup(procInfo.hGroup.native(), pid, platform::GroupSignal::terminate);
    const Clock::time_point deadline = Clock::now() + endingGrace;
    lastProgressCall = Clock::now();
    while (asked && Clock::now() < deadline && tellProgress(0, 0)) {
        if (done()) {
            return {};
        }
        const bool outputTaken =
            !output.ended && (capture != nullptr || pendingOutput.size() < limits.keptOutput);
        const platform::Readiness ready = platform::waitForIo(
            nullptr, outputTaken ? &hOutRead : nullptr, std::chrono::milliseconds(10));
        if (ready.readable) {
            keepOutput();
        }
    }
    const platform::Status killed =
        platform::signalGroup(procInfo.hGroup.native(), pid, platform::GroupSignal::kill);
    // A group that ended in the meantime needs no killing.
    return killed || done() ? platform::Status{} : killed;
}

// A child that has ended is reaped now; one that still runs is left to the orphans.
void pipeCtrl::releaseChild() {
    if (reapChildUnlessRunning()) {
        leftRunning = true;
        platform::disown(std::move(procInfo.hProcess), std::move(procInfo.hGroup),
                         procInfo.dwProcessId);
    }
    static_cast<void>(procInfo.hThread.close());
}

// Our copies of the ends of the child's pipes, and the end that feeds its input, first of all:
// the child finds its input at an end, and the output pipe can reach its end once the child
// and what it started have gone.
void pipeCtrl::releaseChildsEnds() {
    for (platform::PipeEnd* end : {&hInWrite, &hInRead, &hOutWrite}) {
        static_cast<void>(end->close());
    }
}

// Once stopped, the controller holds nothing: the child is reaped or left to the orphans, and
// every handle is released, each by its owner once.
void pipeCtrl::releaseEverything() {
    releaseChild();
    releaseChildsEnds();
    static_cast<void>(hOutRead.close());
    static_cast<void>(procInfo.hGroup.close());
}
