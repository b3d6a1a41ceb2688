#pragma once

// The controller of one child process whose standard input, and whose standard output and
// error together, run through two anonymous pipes.
//
// Every operation returns 0 on success or one of the negative codes below; before returning a
// failure it stores the code's message, which getLastError() hands out until the next failure.
// Messages are UTF-8 text on every system (a Windows ANSI code page cannot hold the Polish
// letters on most systems); the child's bytes and the names of files and programs are passed
// on in the system's own 8-bit encoding, unchanged. Nothing here throws (short of running out
// of memory) and nothing is ever shown to the user.

#include "OutputBacklog.h"
#include "platform/Handle.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Receives one chunk of the child's output: the bytes of one read, NUL-terminated, valid only
// during the call. NUL bytes that the child wrote are left out of the chunk (a terminal shows
// nothing for them either), so that the bytes after them are not lost to the terminator.
using CaptureFunc = void (*)(const char* chunk);

// Told how far a sendFile has come: `sent` bytes have reached the child's input pipe, of the
// `total` the file held when it was opened. sendFile calls it between its pieces and while a
// write waits for the child, at most every progressInterval, so that a window can repaint and
// offer to cancel. Returning false cancels the transfer; an exception it throws ends the
// transfer too and reaches sendFile's caller, the file released. stop calls it as well, with the
// bytes handed over so far and a total of 0, and false ends its handing over. It must not call
// the controller that calls it.
using ProgressFunc = std::function<bool(std::uint64_t sent, std::uint64_t total)>;

namespace pipe_errors {
inline constexpr int processNotCreated = -1;
inline constexpr int executableNotFound = -2;
inline constexpr int closeInputPipe = -3;
inline constexpr int closeOutputPipe = -4;
inline constexpr int noCaptureFunction = -5;
inline constexpr int createOutputPipe = -6;
inline constexpr int createInputPipe = -7;
inline constexpr int outputNotPrivate = -8;
inline constexpr int inputNotPrivate = -9;
inline constexpr int inputFileMissing = -10;
inline constexpr int inputFileNotOpened = -11;
inline constexpr int noInputFileChosen = -12;
inline constexpr int endingProcess = -13;
inline constexpr int writeToChild = -14;
inline constexpr int transferCancelled = -15;
} // namespace pipe_errors

class pipeCtrl {
  public:
    // Delay before every read of the output, so that the child has time to answer.
    static constexpr std::chrono::milliseconds defaultReadDelay{500};
    // A write to the child gives up when the child has taken no byte for this long.
    static constexpr std::chrono::milliseconds writeTimeout{2000};
    // Most output kept back while a write waits for the child to take its input.
    static constexpr std::size_t pendingOutputCap = 64u << 20;
    // Most bytes handed to the capture function by one read.
    static constexpr std::size_t chunkSize = 4096;
    // Least time between two calls of the progress function.
    static constexpr std::chrono::milliseconds progressInterval{50};

    pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture);
    // Releases every handle, which ends the child's input; the child is not terminated.
    ~pipeCtrl();
    pipeCtrl(const pipeCtrl&) = delete;
    pipeCtrl& operator=(const pipeCtrl&) = delete;

    // Creates both pipes and starts the child: 0, -6, -8, -7, -9, -2 or -1. The message of -1
    // goes on with its cause: an unclosed quote in the parameters, no permission to run the
    // file, a file that is no program, or else the system's own text.
    int start();
    // Writes `text` and one line feed to the child's input: 0 or -14. A child that has ended
    // gets nothing: -14 at once, the message saying how it ended. A write gives up with -14 when
    // the child has taken nothing for writeTimeout or has ended meanwhile, the message saying
    // how many bytes reached the pipe (and how the child ended); without an input pipe (a start
    // that failed early, or after stop) at once.
    int sendLine(std::string text);
    // Writes the whole file `name` to the child's input in pieces of 4096 bytes: 0, -12, -10,
    // -11, -14 (as for sendLine, after the checks of the name) or -15 when the progress function
    // cancelled it, which the message of -15 counts as -14 does. What was sent stays sent.
    int sendFile(std::string name);
    // Waits the read delay, then hands the output that has arrived, at most chunkSize bytes and
    // possibly none, to the capture function: 0, or -5 without a capture function.
    int readOutput();
    // Ends the child's input and hands its last words to the capture function, then releases
    // every handle: a child usually answers the end of its input with output of its own, which
    // would be lost if the pipes were just closed. Output is collected, in chunks of at most
    // chunkSize bytes, until the child has closed its output, the read delay has passed or
    // pendingOutputCap bytes have been handed over; so a child that ignores the end of its
    // input costs at most the read delay, and it is not terminated. The delay counts the child's
    // time only, not the capture function's, so that a filter's long answer arrives whole; a
    // child that writes without end is bounded by pendingOutputCap, and by the progress
    // function, which stop calls too (with a total of 0) and which may end the handing over. 0, or
    // -5 without a capture function (the output is then discarded, and everything released all the
    // same). Without a child (a failed start) it only releases: 0.
    int stop();
    // The function that sendFile tells of its progress; none by default.
    void setProgress(ProgressFunc progress);
    // Never waits. True while the child runs. Once it has ended, reaps it and keeps how it
    // ended, so that no zombie is left while the controller lives. False without a child and
    // after stop, which leaves a child that still runs to reapOrphans.
    bool childRunning();
    // Never waits. Reaps the children of stopped or deleted controllers that have ended since;
    // true while any of them still runs.
    static bool reapOrphans();
    // The message of the latest failure; empty when nothing has failed.
    std::string getLastError();

    // The command line that start builds: the path (quoted when it holds a space), one space,
    // the parameters.
    const std::string& commandLine() const { return builtCommandLine; }

  private:
    friend struct pipeCtrlTestAccess;

    struct ProcessInformation {
        platform::Handle hProcess = platform::noHandle;
        platform::Handle hThread = platform::noHandle;
        std::uint32_t dwProcessId = 0;
        std::uint32_t dwThreadId = 0;
    };

    // One sendLine or sendFile: how many bytes have reached the pipe, of how many.
    struct Transfer {
        std::uint64_t sent = 0;
        std::uint64_t total = 0;
        bool reportsProgress = false;
        std::chrono::steady_clock::time_point lastReport = std::chrono::steady_clock::now();
        bool outputOpen = true;     // the child's output pipe has not ended
        bool outputFlowing = false; // the latest read of it gave output
    };

    void reset();
    void setErrorText(std::string text);
    int setError(int code, std::string extra, std::string fileName = {});
    int closeAll();
    void releaseChild();
    void releaseRemainingHandles();
    int createChild();
    bool childHasEnded();
    std::string endingText() const;
    int writeData(const char* buffer, std::size_t count, Transfer& transfer);
    bool progressAllows(Transfer& transfer);
    int writeFailed(Transfer& transfer);
    void keepPendingOutput(Transfer& transfer);
    std::size_t takeKeptOutput(char* buffer);
    std::size_t takeOutput(char* buffer);
    void handOver(char* chunk, std::size_t size);
    void collectLastOutput();

    platform::PipeEnd hInRead;
    platform::PipeEnd hInWrite;
    platform::PipeEnd hOutRead;
    platform::PipeEnd hOutWrite;
    platform::Handle hInputFile = platform::noHandle;
    ProcessInformation procInfo;
    std::string processPath;
    std::string parameters;
    std::string lastError;
    CaptureFunc capture = nullptr;
    std::chrono::milliseconds readDelay = defaultReadDelay;
    ProgressFunc progress;
    // How the child ended, once childRunning has reaped it.
    std::optional<platform::ChildEnd> childEnd;

    std::string builtCommandLine;
    // Output taken from the pipe while a write waited, in the order written; handed out first.
    OutputBacklog pendingOutput;
    std::chrono::milliseconds writeLimit = writeTimeout;
    std::size_t pendingLimit = pendingOutputCap;

    // The read delay that reset gives a new controller; only tests change it.
    static inline std::chrono::milliseconds initialReadDelay = defaultReadDelay;
};
