#pragma once

// The child's input: the pipe it goes through, the progress of one send, and the rule that ends
// a send to a child that has stopped taking its input. The only owner of the input pipe's ends.

#include "ChildProcess.h"
#include "Limits.h"
#include "OutputReader.h"
#include "Progress.h"
#include "platform/Pipe.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

class InputWriter {
  public:
    // How far one sendLine or sendFile has come: bytes that reached the pipe, of how many.
    struct Send {
        std::uint64_t sent = 0;
        std::uint64_t total = 0;
    };

    // How a write ended.
    enum class Written {
        done,      // every byte reached the pipe, or the pipe end took them all for more to follow
        closed,    // there was no input to write to
        cancelled, // by the progress function
        failed,    // the child did not take it: the pipe failed (see `cause`), the child ended, or
                   // it stalled
    };
    struct Outcome {
        Written how = Written::done;
        platform::Status cause;
    };

    // While a write waits, the child's output goes to `output`; `child` tells whether waiting is
    // still worth it, `progress` how long it may last. Without a progress function a write
    // gives up once the child has taken nothing for the stall of `limits`. All of them are the
    // controller's, which outlive the writer.
    InputWriter(OutputReader& output, ChildProcess& child, ProgressTeller& progress,
                const ControllerLimits& limits);

    // Makes the pipe, our end private to us: the status of the step that failed.
    platform::Status createPipe();
    platform::Status makeOurEndPrivate();
    // The end that the child reads from, for handing to it; our copy goes with releaseChildsEnd.
    platform::Handle childsEnd() const { return hInRead.native(); }
    void releaseChildsEnd() { static_cast<void>(hInRead.close()); }
    // Ends the child's input.
    platform::Status close() { return hInWrite.close(); }
    bool isOpen() const { return hInWrite.isOpen(); }
    // Ends it as closeInput asks: the sends that follow are refused as such.
    platform::Status closeOnRequest() {
        closedByRequest = true;
        return isOpen() ? close() : platform::Status{};
    }
    bool closedOnRequest() const { return closedByRequest; }
    // A new child's input is open to sends.
    void beginRun() { closedByRequest = false; }

    // Writes `bytes` as part of `send`, which it counts in; with `moreFollows`, done once the
    // pipe end has taken them, otherwise once they have all reached the pipe.
    Outcome write(std::span<const char> bytes, Send& send, bool moreFollows = false);

  private:
    class StallWatch;

    std::optional<Outcome> writeOnce(std::span<const char>& bytes, Send& send, StallWatch& watch,
                                     bool& waited);
    Outcome giveUp(Send& send, Written how, platform::Status cause = {});
    bool waitForRoom(StallWatch& stall);

    platform::PipeEnd hInRead;
    platform::PipeEnd hInWrite;
    OutputReader& output;
    ChildProcess& child;
    ProgressTeller& progress;
    const ControllerLimits& limits;
    bool closedByRequest = false;
};
