#pragma once

// The controller of one child process whose standard input, and whose standard output and
// error together, run through two anonymous pipes.
//
// Every operation returns 0 on success or one of the negative codes below; before returning a
// failure it stores the code's message, which getLastError() hands out until the next failure.
// Nothing here throws (short of running out of memory) and nothing is ever shown to the user.

#include "platform/Handle.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Receives one chunk of the child's output: the bytes of one read, NUL-terminated, valid only
// during the call.
using CaptureFunc = void (*)(const char* chunk);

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

    pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture);
    // Releases every handle, which ends the child's input; the child is not terminated.
    ~pipeCtrl();
    pipeCtrl(const pipeCtrl&) = delete;
    pipeCtrl& operator=(const pipeCtrl&) = delete;

    // Creates both pipes and starts the child: 0, -6, -8, -7, -9, -2 or -1.
    int start();
    // Writes `text` and one line feed to the child's input: 0 or -14.
    int sendLine(std::string text);
    // Writes the whole file `name` to the child's input: 0, -12, -10, -11 or -14.
    int sendFile(std::string name);
    // Waits the read delay, then hands the output that has arrived, at most chunkSize bytes and
    // possibly none, to the capture function: 0, or -5 without a capture function.
    int readOutput();
    // The message of the latest failure; empty when nothing has failed.
    std::string getLastError();

    // The command line that start builds: the path, one space, the parameters.
    const std::string& commandLine() const { return builtCommandLine; }

  private:
    friend struct pipeCtrlTestAccess;

    struct ProcessInformation {
        platform::Handle hProcess = platform::noHandle;
        platform::Handle hThread = platform::noHandle;
        std::uint32_t dwProcessId = 0;
        std::uint32_t dwThreadId = 0;
    };

    void reset();
    void setErrorText(std::string text);
    int setError(int code, std::string extra, std::string fileName = {});
    int closeAll();
    void releaseRemainingHandles();
    int createChild();
    int writeData(const char* buffer, std::size_t count);
    bool keepPendingOutput();
    std::size_t takeOutput(char* buffer);

    platform::Handle hInRead = platform::noHandle;
    platform::Handle hInWrite = platform::noHandle;
    platform::Handle hOutRead = platform::noHandle;
    platform::Handle hOutWrite = platform::noHandle;
    platform::Handle hInputFile = platform::noHandle;
    ProcessInformation procInfo;
    std::string processPath;
    std::string parameters;
    std::string lastError;
    CaptureFunc capture = nullptr;
    std::chrono::milliseconds readDelay = defaultReadDelay;

    std::string builtCommandLine;
    // Output taken from the pipe while a write waited, in the order written; handed out first.
    std::vector<char> pendingOutput;
    std::size_t pendingStart = 0;
    std::chrono::milliseconds writeLimit = writeTimeout;
    std::size_t pendingLimit = pendingOutputCap;

    // The read delay that reset gives a new controller; only tests change it.
    static inline std::chrono::milliseconds initialReadDelay = defaultReadDelay;
};
