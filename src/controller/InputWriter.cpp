#include "InputWriter.h"

#include <algorithm>
#include <climits>

namespace {

// How often a waiting write looks whether the child has read any of its input.
constexpr std::chrono::milliseconds stallCheck{50};

} // namespace

// Tells how long a write may still wait: it has stalled once the child has taken none of its
// input for the limit. A child that reads in small pieces frees room in the pipe only a page at
// a time, so what it reads counts as progress too, not only what the pipe accepts. The clock is
// read only once a write would wait: progress made before that is as good as progress made at
// that moment, which is microseconds later, and a write that flows costs no clock readings.
class InputWriter::StallWatch {
  public:
    explicit StallWatch(std::chrono::milliseconds limit) : limit(limit) {}

    void progressed() {
        progressSinceLook = true;
        unread = unknown;
    }

    // `childsEnd` is the read end of the child's input pipe.
    std::chrono::milliseconds timeLeft(const platform::PipeEnd& childsEnd) {
        const Clock::time_point now = Clock::now();
        const std::size_t inPipe = childsEnd.unreadBytes().value_or(unknown);
        if (progressSinceLook || inPipe < unread) {
            lastProgress = now;
            progressSinceLook = false;
        }
        unread = inPipe;
        return limit - std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress);
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds limit;
    Clock::time_point lastProgress;
    bool progressSinceLook = true; // the start of the write counts as progress
    static constexpr std::size_t unknown = SIZE_MAX;
    std::size_t unread = unknown; // bytes in the pipe that the child has yet to read
};

InputWriter::InputWriter(OutputReader& output, ChildProcess& child, ProgressTeller& progress,
                         const ControllerLimits& limits)
    : output(output), child(child), progress(progress), limits(limits) {}

platform::Status InputWriter::createPipe() {
    return platform::PipeEnd::create(hInRead, hInWrite);
}

platform::Status InputWriter::makeOurEndPrivate() {
    return hInWrite.makePrivate();
}

// While the child's input pipe is full, the child's output is kept, so that a child that answers
// its input can go on reading it. Once output has come, it is taken after every write too, for
// as long as it keeps coming: such a child then seldom waits for room in its output pipe, and so
// seldom leaves its input unread while we wait for it. With a progress function, it alone
// decides how long a slow child may take; without one, the stall limit does.
InputWriter::Outcome InputWriter::write(std::span<const char> bytes, Send& send, bool moreFollows) {
    if (!hInWrite.isOpen()) {
        return {Written::closed, {}};
    }
    // A write that an exception left on its way belongs to no send: a new one cancels it.
    if (send.sent == 0) {
        static_cast<void>(hInWrite.cancelWrite());
    }
    StallWatch watch(limits.stall);
    bool waited = false; // the latest round waited for the child
    // Until every byte has reached the pipe, a write, even of no bytes, would block.
    for (;;) {
        if (bytes.empty() && moreFollows) {
            return {};
        }
        // Bytes still on their way have not reached the pipe yet.
        if ((!bytes.empty() || waited) &&
            !progress.allows(send.sent - hInWrite.onItsWay(), send.total)) {
            return giveUp(send, Written::cancelled);
        }
        if (const std::optional<Outcome> over = writeOnce(bytes, send, watch, waited)) {
            return *over;
        }
    }
}

// One round of a write: what is left of `bytes` goes to the pipe end, or it waits for room.
// The outcome once the write is over; `waited` tells whether this round waited for the child.
std::optional<InputWriter::Outcome> InputWriter::writeOnce(std::span<const char>& bytes, Send& send,
                                                           StallWatch& watch, bool& waited) {
    const platform::IoResult result = hInWrite.write(bytes);
    if (result.failed()) {
        return giveUp(send, Written::failed, result.status);
    }
    waited = result.bytes == 0;
    if (result.bytes > 0) {
        bytes = bytes.subspan(result.bytes);
        send.sent += result.bytes;
        watch.progressed();
        if (output.flowing()) {
            output.keep();
        }
        return std::nullopt;
    }
    if (bytes.empty() && !result.wouldBlock) {
        return Outcome{};
    }
    if (!waitForRoom(watch)) {
        return giveUp(send, Written::failed);
    }
    return std::nullopt;
}

// Waits until the pipe may take more, keeping the child's output meanwhile; false when waiting
// is in vain: the child has ended (nobody else reads the pipe), or it has stalled.
bool InputWriter::waitForRoom(StallWatch& watch) {
    if (child.hasEnded()) {
        return false;
    }
    std::chrono::milliseconds wait = stallCheck;
    if (!progress.isSet()) {
        const std::chrono::milliseconds left = watch.timeLeft(hInRead);
        if (left.count() <= 0) {
            return false;
        }
        wait = std::min(left, stallCheck);
    }
    if (platform::waitForIo(&hInWrite, output.watched(), wait).readable) {
        output.keep();
    }
    return true;
}

// Takes back what has not reached the pipe, so that `send` counts what the child can read.
InputWriter::Outcome InputWriter::giveUp(Send& send, Written how, platform::Status cause) {
    send.sent -= hInWrite.cancelWrite().bytes;
    return {how, cause};
}
