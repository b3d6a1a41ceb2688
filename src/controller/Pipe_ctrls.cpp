#include "Pipe_ctrls.h"

#include "Messages.h"
#include "platform/File.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a child whose output has ended may take to end too.
constexpr std::chrono::milliseconds exitAfterOutput{100};

// How often a child that is asked to end is looked at.
constexpr std::chrono::milliseconds endingCheck{10};

} // namespace

pipeCtrl::pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture)
    : pipeCtrl(std::move(processPath), std::move(parameters), capture, defaultLimits) {}

pipeCtrl::pipeCtrl(std::string processPath, std::string parameters, CaptureFunc capture,
                   ControllerLimits limits)
    : processPath(std::move(processPath)), parameters(std::move(parameters)), limits(limits),
      output(capture, this->limits), input(output, child, progress, this->limits) {}

// What closeAll leaves, the read ends, goes with the parts that own it.
pipeCtrl::~pipeCtrl() {
    closeAll();
    platform::reapOrphans();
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
        child.release();
    } catch (...) {
        return setError(pipe_errors::endingProcess, "");
    }
    if (const platform::Status closed = output.releaseChildsEnd(); !closed) {
        return setError(pipe_errors::closeOutputPipe, messages::causeText(closed.cause));
    }
    if (const platform::Status closed = input.close(); !closed) {
        return setError(pipe_errors::closeInputPipe, messages::causeText(closed.cause));
    }
    return 0;
}

int pipeCtrl::start() {
    platform::reapOrphans();
    // A second child would take the pipes of the first, which would then never be released.
    if (child.started() && output.holdsPipe()) {
        return setError(pipe_errors::processNotCreated, messages::alreadyStartedText);
    }
    // Nothing of a previous child's pipes and ending may pass for the new one's.
    output.beginRun();
    input.beginRun();
    if (const int failed = createPipes()) {
        return failed;
    }
    return createChild();
}

// Our own end of a pipe is never inherited and never makes the window wait.
int pipeCtrl::createPipes() {
    if (const platform::Status made = output.createPipe(); !made) {
        return setError(pipe_errors::createOutputPipe, messages::causeText(made.cause));
    }
    if (const platform::Status made = output.makeOurEndPrivate(); !made) {
        return setError(pipe_errors::outputNotPrivate, messages::causeText(made.cause));
    }
    if (const platform::Status made = input.createPipe(); !made) {
        return setError(pipe_errors::createInputPipe, messages::causeText(made.cause));
    }
    if (const platform::Status made = input.makeOurEndPrivate(); !made) {
        return setError(pipe_errors::inputNotPrivate, messages::causeText(made.cause));
    }
    return 0;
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
    // The file that passed the test is the one that runs, whatever the command line says.
    platform::SpawnedChild spawned =
        platform::spawnChild(processPath, line, input.childsEnd(), output.childsEnd());
    if (spawned.processId == 0) {
        return setError(pipe_errors::processNotCreated, messages::spawnFailureText(spawned));
    }
    child.adopt(std::move(spawned));
    return 0;
}

int pipeCtrl::sendLine(std::string text) {
    if (const int refused = refusedSend()) {
        return refused;
    }
    text += lineEnding;
    InputWriter::Send line{0, text.size()};
    progress.begin();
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
    return sendPieces(name, hInputFile);
}

// Sends the open file `file` in pieces of chunkSize bytes.
int pipeCtrl::sendPieces(const std::string& name, platform::OwnedHandle& file) {
    // A size that cannot be told leaves the total unknown (0); the file is sent all the same.
    InputWriter::Send send{0, platform::fileSize(file.native()).bytes};
    progress.begin();
    char buffer[chunkSize];
    for (;;) {
        const platform::IoResult piece = platform::readSome(file.native(), buffer, sizeof buffer);
        if (piece.failed() || piece.bytes == 0) {
            // The file is sent once its last bytes have reached the pipe; what was sent before a
            // failed read reaches it too.
            const int sent = writeData(nullptr, 0, send);
            return sent != 0 || !piece.failed() ? sent : readFailed(name, piece.status, send);
        }
        if (const int written = writeData(buffer, piece.bytes, send, true); written != 0) {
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

int pipeCtrl::readFailed(const std::string& name, platform::Status read,
                         const InputWriter::Send& file) {
    return setError(pipe_errors::inputFileNotRead,
                    messages::causeText(read.cause) + messages::sentText(file.sent, file.total),
                    name);
}

// -14 for a send that no child could take, 0 for one that may go.
int pipeCtrl::refusedSend() {
    if (!child.started()) {
        return setError(pipe_errors::writeToChild, messages::notStartedText);
    }
    if (input.closedOnRequest()) {
        return setError(pipe_errors::writeToChild, messages::inputClosedText);
    }
    if (!input.isOpen()) {
        return setError(pipe_errors::writeToChild, "");
    }
    if (child.hasEnded()) {
        return setError(pipe_errors::writeToChild, child.endingText());
    }
    return 0;
}

// Writes everything or reports -14 (or -15 when the progress function cancels), telling how much
// was sent, the write's cause when it failed, and how the child ended.
int pipeCtrl::writeData(const char* buffer, std::size_t count, InputWriter::Send& send,
                        bool moreFollows) {
    const InputWriter::Outcome written = input.write({buffer, count}, send, moreFollows);
    switch (written.how) {
    case InputWriter::Written::done:
        return 0;
    case InputWriter::Written::closed:
        return setError(pipe_errors::writeToChild, "");
    case InputWriter::Written::cancelled:
        return setError(pipe_errors::transferCancelled, messages::sentText(send.sent, send.total));
    case InputWriter::Written::failed:
        break;
    }
    child.reapUnlessRunning(); // so that the message tells an ending that came meanwhile
    return setError(pipe_errors::writeToChild, messages::sentText(send.sent, send.total) +
                                                   messages::causeText(written.cause.cause) +
                                                   child.endingText());
}

int pipeCtrl::readOutput() {
    std::this_thread::sleep_for(limits.readDelay);
    // Checked before anything is taken, so that no output is lost without a capture function.
    if (!output.hasCapture()) {
        return setError(pipe_errors::noCaptureFunction, "");
    }
    output.handOverWhatIsThere(true);
    return 0;
}

int pipeCtrl::readAvailable() {
    if (!output.hasCapture()) {
        return setError(pipe_errors::noCaptureFunction, "");
    }
    output.handOverWhatIsThere(false);
    return 0;
}

int pipeCtrl::stop() {
    // The child's input ends first, so that it can answer while we still listen. Our copies of
    // the child's ends go too: the output pipe can then reach its end.
    releaseChildsEnds();
    int result = 0;
    if (child.started()) {
        result = output.hasCapture() ? collectLastOutput()
                                     : setError(pipe_errors::noCaptureFunction, "");
    }
    // A child closes its output as it ends: the end of the output is soon followed by the end
    // of the child, which is then not taken for one that still runs.
    if (output.hasEnded()) {
        child.waitForEnd(exitAfterOutput);
    }
    releaseEverything();
    return result;
}

// Hands over the child's last words: 0, or -16 when the hand-over was cut.
int pipeCtrl::collectLastOutput() {
    switch (output.collectLast(progress, child)) {
    case OutputReader::LastWords::whole:
        return 0;
    case OutputReader::LastWords::leftovers:
        return outputCut(messages::leftoversWriteText);
    case OutputReader::LastWords::cut:
        break;
    }
    return outputCut();
}

// -16, saying why when `why` tells it, and how much output was left untaken when that is known.
int pipeCtrl::outputCut(const std::string& why) {
    const OutputReader::Untaken left = output.untaken();
    return setError(pipe_errors::outputDropped,
                    why + (left.known && left.bytes > 0 ? messages::droppedText(left.bytes) : ""));
}

// Asks the child's group to end, then kills what is left of it once endingGrace has passed. The
// group is done once none of it runs, what the child left behind included, whether it holds the
// output pipe or not.
platform::Status pipeCtrl::terminateChild() {
    if (!child.started() || groupEnded()) {
        return {};
    }
    // Our copies of the child's ends go first, so that the output can reach its end.
    releaseChildsEnds();
    const platform::Status asked = child.signal(platform::GroupSignal::terminate);
    if (asked && endedWithinGrace()) {
        return {};
    }
    const platform::Status killed = child.signal(platform::GroupSignal::kill);
    // A group that ended in the meantime needs no killing.
    return killed || groupEnded() ? platform::Status{} : killed;
}

// Waits at most endingGrace for the group to end. The output is kept meanwhile, so that a child
// which says goodbye does not block on a full pipe. The progress function keeps the window
// painted; its cancel ends the wait at once.
bool pipeCtrl::endedWithinGrace() {
    const Clock::time_point deadline = Clock::now() + endingGrace;
    progress.begin();
    while (Clock::now() < deadline && progress.allows(0, 0)) {
        if (groupEnded()) {
            return true;
        }
        if (platform::waitForIo(nullptr, output.watched(), endingCheck).readable) {
            output.keep();
        }
    }
    return false;
}

// True once nothing of the child's group runs. A child that stop has left running is an orphan
// by now: its reaping tells its end.
bool pipeCtrl::groupEnded() {
    platform::reapOrphans();
    return !child.groupRuns();
}

// Our copies of the ends of the child's pipes, and the end that feeds its input, first of all:
// the child finds its input at an end, and the output pipe can reach its end once the child and
// what it started have gone.
void pipeCtrl::releaseChildsEnds() {
    static_cast<void>(input.close());
    input.releaseChildsEnd();
    static_cast<void>(output.releaseChildsEnd());
}

// Once stopped, the controller holds nothing: the child is reaped or left to the orphans, and
// every handle is released, each by its owner once.
void pipeCtrl::releaseEverything() {
    child.release();
    releaseChildsEnds();
    output.release();
    child.releaseGroup();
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
    if (const platform::Status sent = child.signal(platform::GroupSignal::interrupt); !sent) {
        return setError(pipe_errors::interruptFailed, messages::causeText(sent.cause));
    }
    return 0;
}

int pipeCtrl::closeInput() {
    if (!child.started()) {
        return setError(pipe_errors::closeInputPipe, messages::notStartedText);
    }
    if (const platform::Status closed = input.closeOnRequest(); !closed) {
        return setError(pipe_errors::closeInputPipe, messages::causeText(closed.cause));
    }
    return 0;
}

void pipeCtrl::setProgress(ProgressFunc function) {
    progress.set(std::move(function));
}

bool pipeCtrl::reapChildUnlessRunning() {
    return child.reapUnlessRunning();
}

bool pipeCtrl::childGroupRuns() {
    return child.groupRuns();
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
    return child.endingText();
}

bool pipeCtrl::childLeftRunning() const {
    return child.leftRunning();
}

bool pipeCtrl::inputOpen() const {
    return child.started() && input.isOpen();
}

bool pipeCtrl::outputOpen() const {
    return child.started() && output.open();
}

platform::Handle pipeCtrl::outputHandle() const {
    return output.arrivals();
}

std::uint64_t pipeCtrl::outputHandedOver() const {
    return output.handedOver();
}

std::uint64_t pipeCtrl::outputNotHandedOver() const {
    return output.notHandedOver();
}

std::uint32_t pipeCtrl::processId() const {
    return child.processId();
}
