#pragma once

// The child's output: the pipe it arrives through, the output kept while a send waits, and the
// hand-over of chunks to the capture function. The only owner of the output pipe's ends.

#include "ChildProcess.h"
#include "Limits.h"
#include "OutputBacklog.h"
#include "Progress.h"
#include "platform/Pipe.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// Receives one chunk of the child's output: the bytes of one read, NUL-terminated, valid only
// during the call. NUL bytes that the child wrote are left out of the chunk (a terminal shows
// nothing for them either), so that the bytes after them are not lost to the terminator.
using CaptureFunc = void (*)(const char* chunk);

class OutputReader {
  public:
    // Most bytes handed to the capture function at once.
    static constexpr std::size_t chunkSize = 4096;

    // What `limits` keeps is the most output kept while a send waits, and the most handed over
    // by one stop after what was kept; its read delay is how long a stop without a progress
    // function listens to a child that says nothing. They are the controller's, which outlive
    // the reader.
    OutputReader(CaptureFunc capture, const ControllerLimits& limits);

    // Makes the pipe, our end private to us: the status of the step that failed.
    platform::Status createPipe();
    platform::Status makeOurEndPrivate();
    // The end that the child writes to, for handing to it; our copy goes with releaseChildsEnd.
    platform::Handle childsEnd() const { return hOutWrite.native(); }
    platform::Status releaseChildsEnd() { return hOutWrite.close(); }
    // Releases our end and what is kept: nothing more is read.
    void release();
    // Forgets what a previous child's output left: its end, its flow and what was kept.
    void beginRun();

    bool hasCapture() const { return capture != nullptr; }
    // Moves at most chunkSize bytes, kept output first, then what the pipe holds, to the capture
    // function: always with `evenNothing`, otherwise only when there were any.
    void handOverWhatIsThere(bool evenNothing);

    // For a write that waits for the child: whether the pipe can give more and there is
    // somewhere for it to go; whether its latest take gave output; and the take itself, which
    // keeps what the pipe holds and, once the kept output is full, hands its oldest chunks on.
    bool takesMore() const;
    bool flowing() const { return flows; }
    void keep();

    // How the hand-over of the child's last words ended.
    enum class LastWords {
        whole,     // the output ended, or the child has ended and fell silent
        cut,       // by the progress function, or at the cap
        leftovers, // what the child left behind goes on writing
    };
    // Hands over the kept output, then what the child writes, until its output ends, or the child
    // has ended and the pipe has then been silent a moment (see OutputReader.cpp).
    LastWords collectLast(ProgressTeller& progress, ChildProcess& child);

    // What was left untaken when a hand-over was cut: the bytes kept and in the pipe, and
    // whether the pipe could tell what it holds.
    struct Untaken {
        std::uint64_t bytes = 0;
        bool known = false;
    };
    Untaken untaken() const;

    // True while our end is open and the output has not reached its end.
    bool open() const { return hOutRead.isOpen() && !ended; }
    bool holdsPipe() const { return hOutRead.isOpen(); }
    bool hasEnded() const { return ended; }
    platform::Handle arrivals() const { return hOutRead.arrivals(); }
    // What waitForIo waits on for output: our end while output is taken, none otherwise.
    platform::PipeEnd* watched() { return takesMore() ? &hOutRead : nullptr; }
    std::uint64_t handedOver() const { return handed; }
    std::uint64_t notHandedOver() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Collection;

    std::size_t take(char* buffer);
    void handOver(char* chunk, std::size_t size);
    bool passOnOldest();
    void noteEnd(const platform::IoResult& read);
    bool handOverNext(char* chunk, Collection& collection);
    bool waitForMore(ProgressTeller& progress, ChildProcess& child, Collection& collection);
    bool waitForRunningChild(const ProgressTeller& progress, Clock::duration& quiet);

    platform::PipeEnd hOutRead;
    platform::PipeEnd hOutWrite;
    CaptureFunc capture;
    const ControllerLimits& limits;
    // Output taken from the pipe while a write waited, in the order written; handed out first.
    OutputBacklog kept;
    bool ended = false; // its end reached, or a read of it failed: nothing more comes
    bool flows = false; // the latest take while a write waited gave output
    std::uint64_t handed = 0;
};
