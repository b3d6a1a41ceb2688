// The child's input: the write that sendLine and sendFile share, the watch on a child that
// stops reading, and the output kept meanwhile.

#include "Messages.h"
#include "Pipe_ctrls.h"
#include "platform/Pipe.h"

#include <algorithm>

namespace {

// Bytes taken from the output pipe at once while a write waits.
constexpr std::size_t pendingReadSize = 64 * 1024;

// How often a waiting write looks whether the child has read any of its input.
constexpr std::chrono::milliseconds stallCheck{50};

// Tells how long a write may still wait: it has stalled once the child has taken none of its
// input for the limit. A child that reads in small pieces frees room in the pipe only a page at
// a time, so what it reads counts as progress too, not only what the pipe accepts. The clock is
// read only once a write would wait: progress made before that is as good as progress made at
// that moment, which is microseconds later, and a write that flows costs no clock readings.
class StallWatch {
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

} // namespace

// Writes everything or reports -14 (or -15 when the progress function cancels). While the
// child's input pipe is full, the child's output is kept, so that a child that answers its
// input can go on reading it. Once output has come, it is taken after every write too, for as
// long as it keeps coming: such a child then seldom waits for room in its output pipe, and so
// seldom leaves its input unread while we wait for it. With a progress function, it alone
// decides how long a slow child may take; without one, the stall limit does. Done once every
// byte has reached the pipe, or, when more of the send follows, once the pipe end has taken them.
int pipeCtrl::writeData(const char* buffer, std::size_t count, SendProgress& send,
                        bool moreFollows) {
    if (!hInWrite.isOpen()) {
        return setError(pipe_errors::writeToChild, "");
    }
    // A write that an exception left on its way belongs to no send: a new one cancels it.
    if (send.sent == 0) {
        static_cast<void>(hInWrite.cancelWrite());
    }
    StallWatch stall(limits.stall);
    std::size_t written = 0;
    bool waited = false; // the latest round waited for the child
    // Until every byte has reached the pipe, a write, even of no bytes, would block.
    for (;;) {
        if (written == count && moreFollows) {
            return 0;
        }
        // Bytes still on their way have not reached the pipe yet.
        if ((written < count || waited) &&
            !tellProgress(send.sent - hInWrite.onItsWay(), send.total)) {
            send.sent -= hInWrite.cancelWrite().bytes;
            return setError(pipe_errors::transferCancelled,
                            messages::sentText(send.sent, send.total));
        }
        const platform::IoResult result = hInWrite.write({buffer + written, count - written});
        if (result.failed()) {
            return writeFailed(send, result.status);
        }
        waited = false;
        if (result.bytes > 0) {
            written += result.bytes;
            send.sent += result.bytes;
            stall.progressed();
            if (output.flowing) {
                keepOutput();
            }
            continue;
        }
        if (written == count && !result.wouldBlock) {
            return 0;
        }
        // Waiting for a child that has ended would be in vain: nobody else reads the pipe.
        if (childHasEnded()) {
            return writeFailed(send);
        }
        std::chrono::milliseconds wait = stallCheck;
        if (!progress) {
            const std::chrono::milliseconds left = stall.timeLeft(hInRead);
            if (left.count() <= 0) {
                return writeFailed(send);
            }
            wait = std::min(left, stallCheck);
        }
        const platform::Readiness ready =
            platform::waitForIo(&hInWrite, outputTaken() ? &hOutRead : nullptr, wait);
        waited = true;
        if (ready.readable) {
            keepOutput();
        }
    }
}

// -14, telling how much was sent, the write's cause when it failed, and how the child ended.
int pipeCtrl::writeFailed(SendProgress& send, platform::Status write) {
    send.sent -= hInWrite.cancelWrite().bytes;
    reapChildUnlessRunning(); // so that the message tells an ending that came meanwhile
    return setError(pipe_errors::writeToChild, messages::sentText(send.sent, send.total) +
                                                   messages::causeText(write.cause) + endingText());
}

// True while the output pipe can give more and there is somewhere for it to go.
bool pipeCtrl::outputTaken() const {
    return !output.ended && (capture != nullptr || pendingOutput.size() < limits.keptOutput);
}

// Moves what the output pipe holds to the end of the kept output. Once that is full, its oldest
// chunks go to the capture function first, to make room: an echo of any size then never blocks
// on its output. Without a capture function nothing is taken past the cap.
void pipeCtrl::keepOutput() {
    const auto room = [this] {
        return pendingOutput.size() < limits.keptOutput ? limits.keptOutput - pendingOutput.size()
                                                        : 0;
    };
    const std::size_t wanted = std::min(pendingReadSize, limits.keptOutput);
    if (capture != nullptr) {
        while (room() < wanted && passOnOldestOutput()) {
        }
    }
    const std::size_t size = std::min(room(), pendingReadSize);
    if (size == 0) {
        output.flowing = false;
        return;
    }
    const std::span<char> space = pendingOutput.room(size);
    const platform::IoResult result = hOutRead.read(space);
    pendingOutput.commit(result.bytes);
    output.flowing = result.bytes > 0;
    // The end of the output, or a read that failed: nothing more will come.
    if (result.bytes == 0 && !result.wouldBlock) {
        output.ended = true;
    }
}

// Hands the oldest chunk of kept output to the capture function; false when none is kept.
bool pipeCtrl::passOnOldestOutput() {
    char chunk[chunkSize + 1];
    const std::size_t size = pendingOutput.take(chunk, chunkSize);
    if (size == 0) {
        return false;
    }
    handOver(chunk, size);
    return true;
}
