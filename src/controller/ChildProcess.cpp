/*
 * Tracks one child: an open hProcess means that it is not reaped yet, and `end` is filled once its
 * ending is seen. hasEnded, groupRuns and release all go through reapUnlessRunning, so even a
 * question can reap the child and close its handle. adopt comes first and clears what an earlier
 * child left.
 */
#include "ChildProcess.h"

#include "Messages.h"

void ChildProcess::adopt(platform::SpawnedChild&& child) {
    hProcess = std::move(child.process);
    hThread = std::move(child.thread);
    hGroup = std::move(child.group);
    pid = child.processId;
    end.reset();
    leftBehind = false;
}

bool ChildProcess::reapUnlessRunning() {
    if (!hProcess.isOpen()) {
        return false;
    }
    // A failed look has no place in the ending text: the child is kept or released as `end` says.
    end = platform::reapIfEnded(hProcess.native()).end;
    if (!end) {
        return true;
    }
    // A later call stops at the closed handle and leaves `end` alone, so hasEnded stays true until
    // the next adopt.
    static_cast<void>(hProcess.close());
    return false;
}

bool ChildProcess::hasEnded() {
    return !reapUnlessRunning() && end.has_value();
}

bool ChildProcess::groupRuns() {
    const bool childRuns = reapUnlessRunning();
    return childRuns || (started() && platform::groupRemains(hGroup.native(), pid));
}

platform::Status ChildProcess::signal(platform::GroupSignal signal) const {
    return platform::signalGroup(hGroup.native(), pid, signal);
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds timeout) const {
    // This does not reap: endingText stays empty until reapUnlessRunning has run.
    return hProcess.isOpen() && platform::waitForEnd(hProcess.native(), timeout);
}

void ChildProcess::release() {
    if (reapUnlessRunning()) {
        leftBehind = true;
        platform::disown(std::move(hProcess), std::move(hGroup), pid);
    }
    static_cast<void>(hThread.close());
}

void ChildProcess::releaseGroup() {
    static_cast<void>(hGroup.close());
}

std::string ChildProcess::endingText() const {
    return end ? messages::endingText(*end) : std::string();
}
