// The child's output: chunks for the capture function, and the handing over of the child's last
// words when it is stopped.

#include "Messages.h"
#include "Pipe_ctrls.h"
#include "platform/Pipe.h"

#include <algorithm>
#include <cstring>

namespace {

// How long the output pipe of a child that has ended may stay silent before its output counts as
// over. What the child wrote last is in the pipe by then, but a read may find it only a moment
// later: on Windows a thread of the read end takes it from the pipe first.
constexpr std::chrono::milliseconds lastOutputSilence{100};

// What stop hears once the child has ended: the rest of what the child wrote, whole, and after
// it the output of processes that the child left behind, for `allowance` from the child's end.
class AfterTheChild {
  public:
    using Clock = std::chrono::steady_clock;

    // `restEnds`: the count of bytes handed over by the time the child's rest is.
    AfterTheChild(std::uint64_t restEnds, Clock::duration allowance)
        : restEnds(restEnds), deadline(Clock::now() + allowance) {}

    // True once `handed` bytes go beyond the child's rest and the allowance is over.
    bool overdue(std::uint64_t handed) const {
        return handed > restEnds && Clock::now() > deadline;
    }

  private:
    std::uint64_t restEnds;
    Clock::time_point deadline;
};

} // namespace

// Fills `buffer` with at most chunkSize bytes: kept output first, then what the pipe holds.
std::size_t pipeCtrl::takeOutput(char* buffer) {
    const std::size_t kept = pendingOutput.take(buffer, chunkSize);
    if (kept == chunkSize || output.ended) {
        return kept;
    }
    const platform::IoResult fresh = hOutRead.read({buffer + kept, chunkSize - kept});
    // The end of the output, or a read that failed: nothing more will come.
    if (fresh.bytes == 0 && !fresh.wouldBlock) {
        output.ended = true;
    }
    return kept + fresh.bytes;
}

// Calls the capture function with the `size` bytes at `chunk`, its NUL bytes left out; `chunk`
// has room for one byte more, the terminator.
void pipeCtrl::handOver(char* chunk, std::size_t size) {
    // Counted before the call, so that the capture function knows where its chunk ends.
    handedOver += size;
    char* end = chunk + size;
    // Output seldom holds a NUL byte: one quick search tells, and only from there is it moved.
    if (auto* nul = static_cast<char*>(std::memchr(chunk, '\0', size))) {
        end = std::remove(nul, end, '\0');
    }
    *end = '\0';
    capture(chunk);
}

// Hands over the kept output, then what the pipe holds and what the child writes, until the
// output pipe ends, or the child has ended and the pipe has then been silent for
// lastOutputSilence. What the child wrote before it ended is in the pipe by then, and goes whole;
// a process that it started and that holds the pipe open in silence does not keep stop waiting,
// and one that goes on writing is heard for the read delay after the child's end, no longer. The
// child's silence is the time spent waiting for it, and nothing else: the capture and progress
// functions may take what they need. With a progress function the wait lasts as long as it
// allows; without one, until the child has been silent for the read delay. What was kept before
// goes whole; the cap bounds what comes after.
int pipeCtrl::collectLastOutput() {
    char chunk[chunkSize + 1];
    std::uint64_t handed = 0;
    const std::uint64_t limit = pendingOutput.size() + limits.keptOutput;
    Clock::duration silence{};
    std::optional<AfterTheChild> afterChild;
    lastProgressCall = Clock::now();
    while (handed < limit) {
        if (!tellProgress(handed, 0)) {
            return outputCut();
        }
        if (const std::size_t size = takeOutput(chunk); size > 0) {
            handed += size;
            silence = {};
            handOver(chunk, size);
            if (afterChild && afterChild->overdue(handed)) {
                return outputCut(messages::leftoversWriteText);
            }
            continue;
        }
        if (output.ended) {
            return 0;
        }
        if (!afterChild && childHasEnded()) {
            afterChild.emplace(handed + hOutRead.unreadBytes().value_or(0),
                               std::max<Clock::duration>(limits.readDelay, lastOutputSilence));
        }
        const bool goOn = afterChild
                              ? platform::waitForIo(nullptr, &hOutRead, lastOutputSilence).readable
                              : waitForRunningChild(hOutRead, silence);
        if (!goOn) {
            return 0;
        }
    }
    return outputCut();
}

// Waits for output of the child that still runs; false once it has been silent for the read
// delay without a progress function, which otherwise decides alone how long it may take.
bool pipeCtrl::waitForRunningChild(platform::PipeEnd& from, Clock::duration& silence) {
    std::chrono::milliseconds wait = progressInterval;
    if (!progress) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.readDelay - silence);
        if (left.count() <= 0) {
            return false;
        }
        wait = std::min(wait, left);
    }
    const Clock::time_point waitFrom = Clock::now();
    platform::waitForIo(nullptr, &from, wait);
    silence += Clock::now() - waitFrom;
    return true;
}

// -16, saying why when `why` tells it, and how much output was left untaken when that is known.
int pipeCtrl::outputCut(const std::string& why) {
    const std::optional<std::size_t> inPipe = hOutRead.unreadBytes();
    const std::uint64_t dropped = pendingOutput.size() + inPipe.value_or(0);
    return setError(pipe_errors::outputDropped,
                    why + (inPipe && dropped > 0 ? messages::droppedText(dropped) : ""));
}
