#pragma once

// The controller of one child process whose standard input, and whose standard output and
// error together, run through two anonymous pipes.
//
// Every operation returns 0 on success or one of the negative codes below; before returning a
// failure it stores the code's message, which getLastError() hands out until the next failure.
// Messages are UTF-8 text on every system (a Windows ANSI code page cannot hold the Polish
// letters on most systems). The names of files and programs, and the parameters, are the
// system's own bytes on POSIX and UTF-8 on Windows, where the wide calls take any name that the
// file system holds; the child's bytes are passed on unchanged. Nothing here throws (short of
// running out of memory) and nothing is ever shown to the user.

#include "ChildProcess.h"
#include "Codes.h"
#include "InputWriter.h"
#include "Limits.h"
#include "OutputReader.h"
#include "Progress.h"
#include "platform/Handle.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// CaptureFunc, the function that receives the output, is in OutputReader.h; ProgressFunc, the one
// told of a send's or a stop's progress, in Progress.h.

class pipeCtrl {
  public:
    // Delay before every read of the output, so that the child has time to answer.
    static constexpr std::chrono::milliseconds defaultReadDelay{500};
    // A write without a progress function gives up when the child has taken no byte for this
    // long.
    static constexpr std::chrono::milliseconds writeTimeout{2000};
    // Most output kept back while a write waits for the child to take its input, and most
    // handed over by one stop.
    static constexpr std::size_t pendingOutputCap = 64u << 20;
    // Most bytes handed to the capture function at once.
    static constexpr std::size_t chunkSize = OutputReader::chunkSize;
    // Least time between two calls of the progress function.
    static constexpr std::chrono::milliseconds progressInterval = ProgressTeller::interval;
    // How long endChild lets the child end on its own before it kills it.
    static constexpr std::chrono::milliseconds endingGrace{2000};

    // The limits above, as the program uses them.
    static constexpr ControllerLimits defaultLimits{defaultReadDelay, writeTimeout,
                                                    pendingOutputCap};

    pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture);
    // The same with limits of the caller's own: a shorter pause, stall or cap.
    pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture,
             ControllerLimits limits);
    // Releases every handle, which ends the child's input; the child is not terminated.
    ~pipeCtrl();
    pipeCtrl(const pipeCtrl&) = delete;
    pipeCtrl& operator=(const pipeCtrl&) = delete;

    // Creates both pipes and starts the child: 0, -6, -8, -7, -9, -2 or -1. -2 is for a path
    // where nothing is; its message names the path and, for a bare name that the search path
    // holds, the program found there. The message of -1 goes on with its cause: an unclosed quote
    // in the parameters, no permission to run the file, a file that is no program, a folder, FIFO,
    // device or socket, a path that cannot be reached, or the system's cause. A controller may
    // start again once stop or endChild has released its child; before that, start gives -1.
    int start();

    // Writes `text` and the line ending (a line feed unless setLineEnding chose another) to the
    // child's input: 0 or -14 (or -15 when the progress function cancels, whose message then
    // speaks of the line). -14 at once without a child to take it: a start that failed
    // (" Proces nie został uruchomiony."), an input closed by closeInput (" Wejście procesu
    // zostało zamknięte."), after stop, or a child that has ended (the message saying how). A
    // child that ends while the write waits gives -14 at once too, the message saying how many
    // bytes reached the pipe and how the child ended. While the write waits for a slow child,
    // the progress function decides: with one set, the write waits as long as it allows; without
    // one, it gives up with -14 once the child has taken nothing for writeTimeout.
    int sendLine(std::string text);
    // Writes the whole file `name` to the child's input in pieces of 4096 bytes: 0, -12, -10 (for
    // a name where nothing is), -11 (for what cannot be reached or opened, or is no file, with
    // why), -14 (as for sendLine, after the checks of the name), -15 when the progress function
    // cancelled it, or -18 when a read of the file failed, with its cause; the messages of -15 and
    // -18 count as -14 does. What was sent stays sent.
    //
    // While a send waits for the child to take its input, the child's output is kept, up to
    // pendingOutputCap, for the reads that follow, so that a child that answers what it reads
    // goes on reading. Output beyond that goes to the capture function during the send, in
    // chunks of at most chunkSize bytes, oldest first, so that an echo of any size never
    // blocks; the read after the send hands out what is kept. Without a capture function
    // nothing goes beyond the cap, and such an echo stalls.
    int sendFile(std::string name);
    // Waits the read delay, then hands the output that has arrived, at most chunkSize bytes and
    // possibly none, to the capture function: 0, or -5 without a capture function.
    int readOutput();
    // Hands what the output holds right now, kept output first, at most chunkSize bytes, to the
    // capture function, without the read delay and without waiting; nothing when there is none.
    // For output shown as it comes. 0, or -5 without a capture function.
    int readAvailable();

    // Ends the child's input and hands its last words to the capture function, then releases
    // every handle: a child usually answers the end of its input with output of its own, which
    // would be lost if the pipes were just closed. Output goes in chunks of at most chunkSize
    // bytes until the child has closed its output or has ended. With a progress function set
    // (called with a total of 0), stop waits for that as long as the function allows: a filter
    // that thinks for seconds before it answers loses nothing. Without one, the child's silence
    // bounds it: stop ends once the child has said nothing for the read delay. Only the child's
    // silence counts, never the time that the capture or progress function takes, so that a
    // long answer arrives whole. The child is not terminated: childLeftRunning() tells whether
    // it still ran.
    //
    // 0; -16 when the handing over was cut: by the progress function, or once pendingOutputCap
    // bytes have come after the kept output (a child that writes without end), the message
    // telling how many bytes were left in the pipe when that is known; or -5 without a capture
    // function (the output is then discarded, and everything released all the same). Without a
    // child (a failed start) it only releases: 0.
    int stop();
    // Ends the child: SIGTERM to its process group, and SIGKILL to the group once endingGrace
    // has passed with any of it running, also when only what the child left in it runs (on
    // Windows its job, the child and every process it started, is ended at once). Then it
    // hands over the last output and releases everything as stop does. 0; -13 when the child
    // could not be ended, with the cause (everything is released all the same); -16 or -5 as
    // for stop.
    int endChild();
    // Interrupts the child as Ctrl+C in a terminal does: SIGINT to its process group, also
    // when only what the child left in it runs. On Windows a console control event, which only a
    // child with a console can be sent. 0, or -17 with the cause, or with " Proces nie działa."
    // while childGroupRuns() is false.
    int interruptChild();
    // Ends the child's input and nothing else: its output can still be read. 0, or -3 when
    // closing the pipe fails or no child has been started (" Proces nie został uruchomiony.").
    // After it, sends give -14 at once, and stop only collects and releases.
    int closeInput();

    // What sendLine puts after each line: "\n" by default; "\r\n", "\r" or nothing for children
    // that expect another.
    void setLineEnding(std::string ending);
    // The function that sends, stop and endChild tell of their progress; none by default.
    void setProgress(ProgressFunc progress);
    // Never waits. True while the child runs. Once it has ended, reaps it and keeps how it
    // ended (see endingText), so that no zombie is left while the controller lives. False
    // without a child and after stop, which leaves a child that still runs to reapOrphans.
    bool reapChildUnlessRunning();
    // Never waits. True while any process of the child's group runs: the child itself, or a
    // process that it started and left in its group, also once the child has ended or stop has
    // released it. interruptChild and endChild reach every one of them. On Windows, while the
    // child runs.
    bool childGroupRuns();
    // A child that a stop or a deleted controller left running, once it has ended.
    struct ReleasedChildEnd {
        std::uint32_t processId = 0;
        platform::ChildEnd end;
    };
    // Never waits. Reaps the children of stopped or deleted controllers that have ended since;
    // true while any of them still runs. `ended`, when given, receives each child reaped since
    // the last call that asked, whoever reaped it (the latest 256 of them).
    static bool reapOrphans(std::vector<ReleasedChildEnd>* ended = nullptr);
    // How a released child ended, naming it as `who` says ("sleep (PID 12)"):
    // " Proces sleep (PID 12) zakończył działanie (kod 0)." or its signal form; empty when
    // someone else has reaped it.
    static std::string releasedEndingText(const platform::ChildEnd& end, const std::string& who);
    // How the child ended, once reapChildUnlessRunning has found it ended:
    // " Proces zakończył działanie (kod N).", " Proces zakończony sygnałem N (SIGNAME)." or, for
    // a child that endChild ended on Windows, " Proces został zakończony.";
    // empty while that is not known.
    std::string endingText() const;
    // True once stop or endChild has released a child that still ran.
    bool childLeftRunning() const;
    // True while a child was started and its input has not been closed.
    bool inputOpen() const;
    // True while a child was started and its output pipe has neither reached its end nor been
    // released.
    bool outputOpen() const;
    // What to watch for output: the read end of the output pipe on POSIX, the event that its
    // reading thread sets on Windows (see PipeEnd::arrivals); noHandle when there is none. Only
    // the controller reads the pipe.
    platform::Handle outputHandle() const;
    // The bytes of output handed to the capture function so far, NUL bytes counted, and the
    // bytes that the child has written and that are still to be handed over: kept output and
    // what the pipe holds. Their sum, taken once the child has been reaped, is where in the
    // output the child's last byte ends (later bytes come from processes it started).
    std::uint64_t outputHandedOver() const;
    std::uint64_t outputNotHandedOver() const;
    // The child's process id; 0 without a child. It stays after stop.
    std::uint32_t processId() const;
    // How long readOutput waits before it reads: defaultReadDelay. A window that waits on its
    // own, to stay responsive meanwhile, waits as long and then calls readAvailable.
    std::chrono::milliseconds getReadDelay() const { return limits.readDelay; }
    // The message of the latest failure; empty when nothing has failed.
    std::string getLastError();

  private:
    void setErrorText(std::string text);
    int setError(int code, std::string extra, std::string fileName = {});
    int closeAll();
    int createPipes();
    int createChild();
    int openInputFile(const std::string& name, platform::OwnedHandle& file);
    int sendPieces(const std::string& name, platform::OwnedHandle& file);
    int readFailed(const std::string& name, platform::Status read, const InputWriter::Send& file);
    int refusedSend();
    int writeData(const char* buffer, std::size_t count, InputWriter::Send& send,
                  bool moreFollows = false);
    int collectLastOutput();
    int outputCut(const std::string& why = {});
    platform::Status terminateChild();
    bool endedWithinGrace();
    bool groupEnded();
    void releaseChildsEnds();
    void releaseEverything();

    std::string processPath;
    std::string parameters;
    std::string lastError;
    std::string lineEnding = "\n";
    ControllerLimits limits;
    // The parts, each the owner of its handles and state. Made in this order: the reader and the
    // writer read the limits, and the writer borrows the child and the reader.
    ProgressTeller progress;
    ChildProcess child;
    OutputReader output;
    InputWriter input;
};
