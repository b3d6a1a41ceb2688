#include "Pipe_ctrls.h"

#include "Messages.h"
#include "platform/File.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <thread>

namespace {

// How long a child whose output has ended may take to end too.
constexpr std::chrono::milliseconds exitAfterOutput{100};

} // namespace

pipeCtrl::pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture)
    : pipeCtrl(std::move(processPath), std::move(parameters), capture,
               {ControllerLimits::initialReadDelay.value_or(defaultReadDelay), writeTimeout,
                pendingOutputCap}) {}

pipeCtrl::pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture,
                   ControllerLimits limits) {
    reset();
    this->processPath = std::move(processPath);
    this->parameters = std::move(parameters);
    this->capture = capture;
    this->limits = limits;
}

// What closeAll leaves, the read ends, goes with the members that own it.
pipeCtrl::~pipeCtrl() {
    closeAll();
    platform::reapOrphans();
}

void pipeCtrl::reset() {
    // The pipe ends start closed.
    procInfo = {};
    processPath.clear();
    parameters.clear();
    capture = nullptr;
    progress = nullptr;
    childEnd.reset();
}

void pipeCtrl::setErrorText(std::string text) {
    lastError = std::move(text);
}

int pipeCtrl::setError(int code, std::string extra, std::string fileName) {
    setErrorText(messages::messageFor(code, fileName) + extra);
    return code;
}

std::string pipeCtrl::getLastError() {
    return lastError;
}

// Each owner of a handle released here holds none afterwards: nothing releases it again.
int pipeCtrl::closeAll() {
    try {
        releaseChild();
    } catch (...) {
        return setError(pipe_errors::endingProcess, "");
    }
    if (const platform::Status closed = hOutWrite.close(); !closed) {
        return setError(pipe_errors::closeOutputPipe, messages::causeText(closed.cause));
    }
    if (const platform::Status closed = hInWrite.close(); !closed) {
        return setError(pipe_errors::closeInputPipe, messages::causeText(closed.cause));
    }
    return 0;
}

// Makes the controller ready for a child of its own again, once the previous one, if any, has
// been stopped: nothing of that one's pipes and ending may pass for the new one's.
void pipeCtrl::beginRun() {
    output = {};
    pendingOutput.clear();
    childEnd.reset();
    inputClosed = false;
    leftRunning = false;
}

int pipeCtrl::start() {
    platform::reapOrphans();
    // A second child would take the pipes of the first, which would then never be released.
    if (procInfo.dwProcessId != 0 && hOutRead.isOpen()) {
        return setError(pipe_errors::processNotCreated, messages::alreadyStartedText);
    }
    beginRun();

    // Our own end of a pipe is never inherited and never makes the window wait.
    if (const platform::Status made = platform::PipeEnd::create(hOutRead, hOutWrite); !made) {
        return setError(pipe_errors::createOutputPipe, messages::causeText(made.cause));
    }
    if (const platform::Status made = hOutRead.makePrivate(); !made) {
        return setError(pipe_errors::outputNotPrivate, messages::causeText(made.cause));
    }
    if (const platform::Status made = platform::PipeEnd::create(hInRead, hInWrite); !made) {
        return setError(pipe_errors::createInputPipe, messages::causeText(made.cause));
    }
    if (const platform::Status made = hInWrite.makePrivate(); !made) {
        return setError(pipe_errors::inputNotPrivate, messages::causeText(made.cause));
    }
    return createChild();
}

int pipeCtrl::createChild() {
    if (const platform::FoundFile program = platform::lookUpFile(processPath);
        program.kind == platform::FileKind::missing) {
        return setError(
            pipe_errors::executableNotFound,
            messages::programNotFoundText(processPath, platform::findInSearchPath(processPath)));
    } else if (program.kind != platform::FileKind::regular) {
        return setError(pipe_errors::processNotCreated, messages::notAFileText(program));
    }
    parameters.erase(0, parameters.find_first_not_of(' '));
    const std::string line = platform::commandLine(processPath, parameters);
    procInfo = {};

    // The file that passed the test is the one that runs, whatever the command line says.
    platform::SpawnedChild child =
        platform::spawnChild(processPath, line, hInRead.native(), hOutWrite.native());
    if (child.processId == 0) {
        return setError(pipe_errors::processNotCreated, messages::spawnFailureText(child));
    }
    procInfo.hProcess = std::move(child.process);
    procInfo.hThread = std::move(child.thread);
    procInfo.hGroup = std::move(child.group);
    procInfo.dwProcessId = child.processId;
    procInfo.dwThreadId = child.threadId;
    return 0;
}

int pipeCtrl::sendLine(std::string text) {
    if (const int refused = refusedSend()) {
        return refused;
    }
    text += lineEnding;
    SendProgress line{0, text.size()};
    lastProgressCall = Clock::now();
    const int result = writeData(text.data(), text.size(), line);
    // -15's own message speaks of a file.
    if (result == pipe_errors::transferCancelled) {
        setErrorText(messages::lineCancelledText + messages::sentText(line.sent, line.total));
    }
    return result;
}

void pipeCtrl::setLineEnding(std::string ending) {
    lineEnding = std::move(ending);
}

int pipeCtrl::sendFile(std::string name) {
    if (name.empty()) {
        return setError(pipe_errors::noInputFileChosen, "");
    }
    // Its owner releases it on every way out, also when the progress function or the memory for
    // kept output throws.
    platform::OwnedHandle hInputFile;
    if (const int refused = openInputFile(name, hInputFile)) {
        return refused;
    }
    if (const int refused = refusedSend()) {
        return refused;
    }
    // A size that cannot be told leaves the total unknown (0); the file is sent all the same.
    SendProgress file{0, platform::fileSize(hInputFile.native()).bytes};
    lastProgressCall = Clock::now();
    char buffer[chunkSize];
    for (;;) {
        const platform::IoResult piece =
            platform::readSome(hInputFile.native(), buffer, sizeof buffer);
        if (piece.failed() || piece.bytes == 0) {
            // The file is sent once its last bytes have reached the pipe; what was sent before a
            // failed read reaches it too.
            const int sent = writeData(nullptr, 0, file);
            return sent != 0 || !piece.failed() ? sent : readFailed(name, piece.status, file);
        }
        if (const int written = writeData(buffer, piece.bytes, file, true); written != 0) {
            return written;
        }
    }
}

// Opens the file `name` for sending into `file`: 0, -10 or -11.
int pipeCtrl::openInputFile(const std::string& name, platform::OwnedHandle& file) {
    if (const platform::FoundFile found = platform::lookUpFile(name);
        found.kind == platform::FileKind::missing) {
        return setError(pipe_errors::inputFileMissing, "", name);
    } else if (found.kind != platform::FileKind::regular) {
        return setError(pipe_errors::inputFileNotOpened, messages::notAFileText(found), name);
    }
    platform::OpenedFile opened = platform::openExclusiveForReading(name);
    if (!opened.status) {
        return setError(pipe_errors::inputFileNotOpened,
                        opened.heldByAnother ? messages::lockedText
                                             : messages::causeText(opened.status.cause),
                        name);
    }
    file = std::move(opened.handle);
    return 0;
}

int pipeCtrl::readFailed(const std::string& name, platform::Status read, const SendProgress& file) {
    return setError(pipe_errors::inputFileNotRead,
                    messages::causeText(read.cause) + messages::sentText(file.sent, file.total),
                    name);
}

// -14 for a send that no child could take, 0 for one that may go.
int pipeCtrl::refusedSend() {
    if (procInfo.dwProcessId == 0) {
        return setError(pipe_errors::writeToChild, messages::notStartedText);
    }
    if (inputClosed) {
        return setError(pipe_errors::writeToChild, messages::inputClosedText);
    }
    if (!hInWrite.isOpen()) {
        return setError(pipe_errors::writeToChild, "");
    }
    if (childHasEnded()) {
        return setError(pipe_errors::writeToChild, endingText());
    }
    return 0;
}

int pipeCtrl::readOutput() {
    std::this_thread::sleep_for(limits.readDelay);
    // Checked before anything is taken, so that no output is lost without a capture function.
    if (capture == nullptr) {
        return setError(pipe_errors::noCaptureFunction, "");
    }
    char chunk[chunkSize + 1];
    handOver(chunk, takeOutput(chunk));
    return 0;
}

int pipeCtrl::readAvailable() {
    if (capture == nullptr) {
        return setError(pipe_errors::noCaptureFunction, "");
    }
    char chunk[chunkSize + 1];
    if (const std::size_t size = takeOutput(chunk); size > 0) {
        handOver(chunk, size);
    }
    return 0;
}

int pipeCtrl::stop() {
    // The child's input ends first, so that it can answer while we still listen. Our copies of
    // the child's ends go too: the output pipe can then reach its end.
    releaseChildsEnds();
    int result = 0;
    if (procInfo.dwProcessId != 0) {
        result =
            capture != nullptr ? collectLastOutput() : setError(pipe_errors::noCaptureFunction, "");
    }
    // A child closes its output as it ends: the end of the output is soon followed by the end
    // of the child, which is then not taken for one that still runs.
    if (output.ended && procInfo.hProcess.isOpen()) {
        platform::waitForEnd(procInfo.hProcess.native(), exitAfterOutput);
    }
    pendingOutput.clear();
    releaseEverything();
    return result;
}

int pipeCtrl::endChild() {
    const platform::Status ended = terminateChild();
    const int collected = stop();
    if (!ended) {
        return setError(pipe_errors::endingProcess, messages::causeText(ended.cause));
    }
    return collected;
}

int pipeCtrl::interruptChild() {
    if (!childGroupRuns()) {
        return setError(pipe_errors::interruptFailed, messages::notRunningText);
    }
    const platform::Status sent = platform::signalGroup(
        procInfo.hGroup.native(), procInfo.dwProcessId, platform::GroupSignal::interrupt);
    if (!sent) {
        return setError(pipe_errors::interruptFailed, messages::causeText(sent.cause));
    }
    return 0;
}

int pipeCtrl::closeInput() {
    if (procInfo.dwProcessId == 0) {
        return setError(pipe_errors::closeInputPipe, messages::notStartedText);
    }
    inputClosed = true;
    if (!hInWrite.isOpen()) {
        return 0;
    }
    if (const platform::Status closed = hInWrite.close(); !closed) {
        return setError(pipe_errors::closeInputPipe, messages::causeText(closed.cause));
    }
    return 0;
}

void pipeCtrl::setProgress(ProgressFunc progress) {
    this->progress = std::move(progress);
}

// True when the progress function allows going on: it is called once progressInterval has
// passed since its last call, and always allows when there is none.
bool pipeCtrl::tellProgress(std::uint64_t done, std::uint64_t total) {
    if (!progress) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (now - lastProgressCall < progressInterval) {
        return true;
    }
    lastProgressCall = now;
    return progress(done, total);
}

bool pipeCtrl::reapChildUnlessRunning() {
    if (!procInfo.hProcess.isOpen()) {
        return false;
    }
    // A failed look has no place in the ending text: the child is kept or released as `end` says.
    childEnd = platform::reapIfEnded(procInfo.hProcess.native()).end;
    if (!childEnd) {
        return true;
    }
    static_cast<void>(procInfo.hProcess.close());
    return false;
}

bool pipeCtrl::childGroupRuns() {
    const bool childRuns = reapChildUnlessRunning();
    return childRuns || (procInfo.dwProcessId != 0 &&
                         platform::groupRemains(procInfo.hGroup.native(), procInfo.dwProcessId));
}

bool pipeCtrl::reapOrphans(std::vector<ReleasedChildEnd>* ended) {
    const bool anyRuns = platform::reapOrphans();
    if (ended != nullptr) {
        for (const platform::EndedOrphan& orphan : platform::takeEndedOrphans()) {
            ended->push_back({orphan.processId, orphan.end});
        }
    }
    return anyRuns;
}

std::string pipeCtrl::releasedEndingText(const platform::ChildEnd& end, const std::string& who) {
    return messages::endingText(end, who);
}

std::string pipeCtrl::endingText() const {
    return childEnd ? messages::endingText(*childEnd) : std::string();
}

bool pipeCtrl::childLeftRunning() const {
    return leftRunning;
}

bool pipeCtrl::inputOpen() const {
    return procInfo.dwProcessId != 0 && hInWrite.isOpen();
}

bool pipeCtrl::outputOpen() const {
    return procInfo.dwProcessId != 0 && hOutRead.isOpen() && !output.ended;
}

platform::Handle pipeCtrl::outputHandle() const {
    return hOutRead.arrivals();
}

std::uint64_t pipeCtrl::outputHandedOver() const {
    return handedOver;
}

std::uint64_t pipeCtrl::outputNotHandedOver() const {
    // Unknown only where the system cannot tell; what is kept is known all the same.
    return pendingOutput.size() + hOutRead.unreadBytes().value_or(0);
}

std::uint32_t pipeCtrl::processId() const {
    return procInfo.dwProcessId;
}
