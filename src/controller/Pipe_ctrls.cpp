#include "Pipe_ctrls.h"

#include "platform/File.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

using platform::closeHandle;
using platform::noHandle;

namespace {

std::string messageFor(int code, const std::string& fileName) {
    switch (code) {
    case -1:
        return "Bład tworzenia procesu.";
    case -2:
        return "Nie znaleziono pliku wykonywalnego.";
    case -3:
        return "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu.";
    case -4:
        return "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu.";
    case -5:
        return "Niezdefiniowany wskaźiik funkcji przechwytującej.";
    case -6:
        return "Błąd tworzenia pipe-u dla wyjścia.";
    case -7:
        return "Błąd tworzenia pipe-u dla wejścia.";
    case -8:
        return "Błąd ustawiania flagi dziedziczenia dla wyjścia.";
    case -9:
        return "Błąd ustawiania flagi dziedziczenia dla wejścia.";
    case -10:
        return "Plik wejściowy '" + fileName + "' nie istnieje";
    case -11:
        return "Błąd otwarcia pliku '" + fileName + "'.";
    case -12:
        return "Nie wybrano pliku poleceń.";
    case -13:
        return "Błąd przy zakańczaniu procesu.";
    case -14:
        return "Błąd zapisu do standardowego wejścia procesu.";
    case -15:
        return "Przerwano przesyłanie pliku.";
    default:
        return "Nie zdefiniowany kod błędu: " + std::to_string(code);
    }
}

// The system's own text for a failure's cause, as the end of a message.
std::string causeText(int cause) {
    const std::string text = cause != 0 ? platform::systemText(cause) : "";
    return text.empty() ? "" : " " + text + ".";
}

// Why the child could not be started, as the end of the message of -1.
std::string spawnFailureText(const platform::SpawnedChild& child) {
    switch (child.failure) {
    case platform::SpawnFailure::unclosedQuote:
        return " Niezamknięty cudzysłów w parametrach.";
    case platform::SpawnFailure::noExecutePermission:
        return " Brak prawa do wykonania pliku.";
    case platform::SpawnFailure::notAProgram:
        return " Plik nie jest programem.";
    case platform::SpawnFailure::none:
    case platform::SpawnFailure::other:
        break;
    }
    return causeText(child.cause);
}

void release(platform::Handle& handle) {
    if (handle != noHandle) {
        static_cast<void>(closeHandle(handle));
        handle = noHandle;
    }
}

void release(platform::PipeEnd& end) {
    static_cast<void>(end.close());
}

struct ReleasedAtEnd {
    platform::Handle& handle;
    ~ReleasedAtEnd() { release(handle); }
};

// The number in decimal, its digits grouped by three with a space: "67 108 864".
std::string groupedDigits(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t end = digits.size(); end > 3; end -= 3) {
        digits.insert(end - 3, 1, ' ');
    }
    return digits;
}

// How much of a line or file reached the child's input pipe, as the end of a message.
std::string sentText(std::uint64_t sent, std::uint64_t total) {
    return " Wysłano " + groupedDigits(sent) + " z " + groupedDigits(total) + " bajtów.";
}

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

pipeCtrl::pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture) {
    reset();
    this->processPath = std::move(processPath);
    this->parameters = std::move(parameters);
    this->capture = capture;
}

pipeCtrl::~pipeCtrl() {
    closeAll();
    releaseRemainingHandles();
    platform::reapOrphans();
}

void pipeCtrl::reset() {
    // The pipe ends start closed.
    hInputFile = noHandle;
    procInfo = {};
    processPath.clear();
    parameters.clear();
    capture = nullptr;
    readDelay = initialReadDelay;
    progress = nullptr;
    childEnd.reset();
}

void pipeCtrl::setErrorText(std::string text) {
    lastError = std::move(text);
}

int pipeCtrl::setError(int code, std::string extra, std::string fileName) {
    setErrorText(messageFor(code, fileName) + extra);
    return code;
}

std::string pipeCtrl::getLastError() {
    return lastError;
}

// Each handle released here is set to none, so that the destructor never releases it again.
int pipeCtrl::closeAll() {
    try {
        releaseChild();
    } catch (...) {
        return setError(pipe_errors::endingProcess, "");
    }
    if (!hOutWrite.close()) {
        return setError(pipe_errors::closeOutputPipe, "");
    }
    if (!hInWrite.close()) {
        return setError(pipe_errors::closeInputPipe, "");
    }
    return 0;
}

// A child that has ended is reaped now; one that still runs is left to the orphans.
void pipeCtrl::releaseChild() {
    if (childRunning()) {
        platform::disown(procInfo.hProcess, procInfo.dwProcessId);
        procInfo.hProcess = noHandle;
    }
    release(procInfo.hThread);
}

void pipeCtrl::releaseRemainingHandles() {
    for (platform::PipeEnd* end : {&hInRead, &hInWrite, &hOutRead, &hOutWrite}) {
        release(*end);
    }
    for (platform::Handle* handle : {&hInputFile, &procInfo.hProcess, &procInfo.hThread}) {
        release(*handle);
    }
}

int pipeCtrl::start() {
    platform::reapOrphans();

    // Our own end of a pipe is never inherited and never makes the window wait.
    if (const platform::Status made = platform::PipeEnd::create(hOutRead, hOutWrite); !made) {
        return setError(pipe_errors::createOutputPipe, causeText(made.cause));
    }
    if (const platform::Status made = hOutRead.makePrivate(); !made) {
        return setError(pipe_errors::outputNotPrivate, causeText(made.cause));
    }
    if (const platform::Status made = platform::PipeEnd::create(hInRead, hInWrite); !made) {
        return setError(pipe_errors::createInputPipe, causeText(made.cause));
    }
    if (const platform::Status made = hInWrite.makePrivate(); !made) {
        return setError(pipe_errors::inputNotPrivate, causeText(made.cause));
    }
    return createChild();
}

int pipeCtrl::createChild() {
    if (!platform::fileExists(processPath)) {
        return setError(pipe_errors::executableNotFound, "");
    }
    parameters.erase(0, parameters.find_first_not_of(' '));
    builtCommandLine = platform::commandLine(processPath, parameters);
    procInfo = {};

    // The file that passed the test is the one that runs, whatever the command line says.
    const platform::SpawnedChild child =
        platform::spawnChild(processPath, builtCommandLine, hInRead.native(), hOutWrite.native());
    if (child.processId == 0) {
        return setError(pipe_errors::processNotCreated, spawnFailureText(child));
    }
    procInfo.hProcess = child.process;
    procInfo.hThread = child.thread;
    procInfo.dwProcessId = child.processId;
    procInfo.dwThreadId = child.threadId;
    return 0;
}

bool pipeCtrl::childRunning() {
    if (procInfo.hProcess == noHandle) {
        return false;
    }
    childEnd = platform::reapIfEnded(procInfo.hProcess);
    if (!childEnd) {
        return true;
    }
    release(procInfo.hProcess);
    return false;
}

bool pipeCtrl::reapOrphans() {
    return platform::reapOrphans();
}

// False without a child, and for a child that runs or that this controller no longer watches.
bool pipeCtrl::childHasEnded() {
    return !childRunning() && childEnd.has_value();
}

// How the child ended, as the end of a message; empty while that is not known.
std::string pipeCtrl::endingText() const {
    if (!childEnd) {
        return {};
    }
    const std::string value = std::to_string(childEnd->value);
    switch (childEnd->way) {
    case platform::ChildEnd::Way::exitCode:
        return " Proces zakończył działanie (kod " + value + ").";
    case platform::ChildEnd::Way::signal: {
        const std::string name = platform::signalName(childEnd->value);
        return " Proces zakończony sygnałem " + value + (name.empty() ? "" : " (" + name + ")") +
               ".";
    }
    case platform::ChildEnd::Way::unknown:
        break;
    }
    return {};
}

void pipeCtrl::setProgress(ProgressFunc progress) {
    this->progress = std::move(progress);
}

int pipeCtrl::sendLine(std::string text) {
    if (childHasEnded()) {
        return setError(pipe_errors::writeToChild, endingText());
    }
    text += '\n';
    Transfer line{0, text.size()};
    return writeData(text.data(), text.size(), line);
}

int pipeCtrl::sendFile(std::string name) {
    if (name.empty()) {
        return setError(pipe_errors::noInputFileChosen, "");
    }
    if (!platform::fileExists(name)) {
        return setError(pipe_errors::inputFileMissing, "", name);
    }
    hInputFile = platform::openExclusiveForReading(name);
    if (hInputFile == noHandle) {
        return setError(pipe_errors::inputFileNotOpened, "", name);
    }
    // Released on every way out, also when the progress function or the memory for kept
    // output throws.
    const ReleasedAtEnd fileReleased{hInputFile};
    int result = 0;
    if (childHasEnded()) {
        result = setError(pipe_errors::writeToChild, endingText());
    }
    Transfer file{0, platform::fileSize(hInputFile), true};
    char buffer[chunkSize];
    while (result == 0) {
        // A read error ends the transfer like the end of the file: what was sent stays sent.
        const platform::IoResult piece = platform::readSome(hInputFile, buffer, sizeof buffer);
        if (piece.failed() || piece.bytes == 0) {
            break;
        }
        result = writeData(buffer, piece.bytes, file);
    }
    return result;
}

// Writes everything or reports -14 (or -15 when the progress function cancels). While the
// child's input pipe is full, the child's output is taken into pendingOutput, so that a child
// that answers its input can go on reading it. Once output has come, it is taken after every
// write too, for as long as it keeps coming: such a child then seldom waits for room in its
// output pipe, and so seldom leaves its input unread while we wait for it.
int pipeCtrl::writeData(const char* buffer, std::size_t count, Transfer& transfer) {
    if (!hInWrite.isOpen()) {
        return setError(pipe_errors::writeToChild, "");
    }
    // A write that an exception left on its way belongs to no transfer any more.
    static_cast<void>(hInWrite.cancelWrite());
    StallWatch stall(writeLimit);
    std::size_t written = 0;
    bool waited = false; // the latest round waited for the child
    // Done once every byte has reached the pipe: until then a write, even of no bytes, blocks.
    for (;;) {
        if ((written < count || waited) && !progressAllows(transfer)) {
            transfer.sent -= hInWrite.cancelWrite().bytes;
            return setError(pipe_errors::transferCancelled,
                            sentText(transfer.sent, transfer.total));
        }
        const platform::IoResult result = hInWrite.write({buffer + written, count - written});
        if (result.failed()) {
            return writeFailed(transfer);
        }
        waited = false;
        if (result.bytes > 0) {
            written += result.bytes;
            transfer.sent += result.bytes;
            stall.progressed();
            if (transfer.outputFlowing) {
                keepPendingOutput(transfer);
            }
            continue;
        }
        if (written == count && !result.wouldBlock) {
            return 0;
        }
        // Waiting for a child that has ended would be in vain: nobody else reads the pipe.
        if (childHasEnded()) {
            return writeFailed(transfer);
        }
        const std::chrono::milliseconds left = stall.timeLeft(hInRead);
        if (left.count() <= 0) {
            return writeFailed(transfer);
        }
        const bool room = pendingOutput.size() < pendingLimit;
        const platform::Readiness ready =
            platform::waitForIo(&hInWrite, room && transfer.outputOpen ? &hOutRead : nullptr,
                                std::min(left, stallCheck));
        waited = true;
        if (ready.readable) {
            keepPendingOutput(transfer);
        }
    }
}

// Calls the progress function when it is due; false once it has cancelled the transfer.
bool pipeCtrl::progressAllows(Transfer& transfer) {
    if (!transfer.reportsProgress || !progress) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - transfer.lastReport < progressInterval) {
        return true;
    }
    transfer.lastReport = now;
    return progress(transfer.sent, transfer.total);
}

int pipeCtrl::writeFailed(Transfer& transfer) {
    transfer.sent -= hInWrite.cancelWrite().bytes;
    childRunning(); // so that the message tells an ending that came meanwhile
    return setError(pipe_errors::writeToChild,
                    sentText(transfer.sent, transfer.total) + endingText());
}

// Moves what the output pipe holds, up to the cap, to the end of pendingOutput, and notes in
// `transfer` what the pipe gave.
void pipeCtrl::keepPendingOutput(Transfer& transfer) {
    const std::size_t room = std::min(pendingLimit - pendingOutput.size(), pendingReadSize);
    if (room == 0) {
        transfer.outputFlowing = false;
        return;
    }
    const std::span<char> space = pendingOutput.room(room);
    const platform::IoResult result = hOutRead.read(space);
    pendingOutput.commit(result.bytes);
    transfer.outputFlowing = result.bytes > 0;
    // The end of the output, or a read that failed: nothing more will come.
    if (result.bytes == 0 && !result.wouldBlock) {
        transfer.outputOpen = false;
    }
}

// Moves at most chunkSize bytes of kept output to `buffer`.
std::size_t pipeCtrl::takeKeptOutput(char* buffer) {
    return pendingOutput.take(buffer, chunkSize);
}

// Fills `buffer` with at most chunkSize bytes: kept output first, then what the pipe holds.
std::size_t pipeCtrl::takeOutput(char* buffer) {
    const std::size_t kept = takeKeptOutput(buffer);
    if (kept == chunkSize) {
        return kept;
    }
    const platform::IoResult fresh = hOutRead.read({buffer + kept, chunkSize - kept});
    return kept + fresh.bytes;
}

// Calls the capture function with the `size` bytes at `chunk`, its NUL bytes left out; `chunk`
// has room for one byte more, the terminator.
void pipeCtrl::handOver(char* chunk, std::size_t size) {
    char* end = chunk + size;
    // Output seldom holds a NUL byte: one quick search tells, and only from there is it moved.
    if (auto* nul = static_cast<char*>(std::memchr(chunk, '\0', size))) {
        end = std::remove(nul, end, '\0');
    }
    *end = '\0';
    capture(chunk);
}

int pipeCtrl::readOutput() {
    std::this_thread::sleep_for(readDelay);
    // Checked before anything is taken, so that no output is lost without a capture function.
    if (capture == nullptr) {
        return setError(pipe_errors::noCaptureFunction, "");
    }
    char chunk[chunkSize + 1];
    handOver(chunk, takeOutput(chunk));
    return 0;
}

int pipeCtrl::stop() {
    // The child's input ends first, so that it can answer while we still listen. Our copies of
    // the child's ends go too: the output pipe can then reach its end.
    release(hInWrite);
    release(hInRead);
    release(hOutWrite);
    int result = 0;
    if (procInfo.dwProcessId != 0) {
        if (capture != nullptr) {
            collectLastOutput();
        } else {
            result = setError(pipe_errors::noCaptureFunction, "");
        }
    }
    pendingOutput.clear();
    releaseChild();
    releaseRemainingHandles();
    return result;
}

// Hands over the kept output, then what the pipe holds and what the child writes until the
// output pipe ends, the read delay has passed or pendingLimit bytes have been handed over in all.
// What the pipe already holds goes in any case: the delay bounds only the wait for more, and the
// time that a child which never stops writing can take.
void pipeCtrl::collectLastOutput() {
    using Clock = std::chrono::steady_clock;
    char chunk[chunkSize + 1];
    std::size_t handed = 0;
    Transfer kept{.sent = 0, .total = 0, .reportsProgress = true};
    while (!pendingOutput.empty() && progressAllows(kept)) {
        const std::size_t size = takeKeptOutput(chunk);
        handed += size;
        kept.sent = handed;
        handOver(chunk, size);
    }
    // The delay is the child's time: what the capture function spends is not counted, since the
    // child cannot answer into a pipe that nobody reads meanwhile. A filter's long answer thus
    // arrives whole however slow the window is.
    const Clock::time_point begin = Clock::now();
    Clock::duration handing{};
    Transfer transfer{.sent = handed, .total = 0, .reportsProgress = true};
    std::size_t waiting = hOutRead.unreadBytes().value_or(0);
    while (handed < pendingLimit) {
        transfer.sent = handed;
        if (!progressAllows(transfer)) {
            return;
        }
        const auto childTime = Clock::now() - begin - handing;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(readDelay - childTime);
        if (waiting == 0 && left.count() <= 0) {
            return;
        }
        const platform::IoResult piece = hOutRead.read({chunk, chunkSize});
        if (piece.bytes > 0) {
            handed += piece.bytes;
            waiting -= std::min(waiting, piece.bytes);
            const Clock::time_point handingFrom = Clock::now();
            handOver(chunk, piece.bytes);
            handing += Clock::now() - handingFrom;
        } else if (piece.wouldBlock) {
            waiting = 0;
            platform::waitForIo(nullptr, &hOutRead, left);
        } else {
            return; // the end of the output, or a failed read
        }
    }
}
