#include "ChildWatch.h"

#include "OutputNotifier.h"

#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// How often a running child is looked at: its end shows within this time.
constexpr std::chrono::milliseconds watchInterval{250};
// How long a child that a stop left running may take to end of what the stop did: one that
// writes dies of SIGPIPE once the pipe's last read end has closed.
constexpr std::chrono::milliseconds releasedEndGrace{50};

// The controller's messages are UTF-8 on every system.
QString fromMessage(const std::string& message) {
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

} // namespace

ChildWatch::ChildWatch(QObject* parent, std::function<pipeCtrl*()> controller,
                       std::function<bool()> busy)
    : QObject(parent), controller(std::move(controller)), busy(std::move(busy)) {
    timer.setInterval(watchInterval);
    connect(&timer, &QTimer::timeout, this, &ChildWatch::onTimer);
    nextRead.setSingleShot(true);
    nextRead.setInterval(0);
    connect(&nextRead, &QTimer::timeout, this, &ChildWatch::readLive);
}

// During a command (a dialog open, a send under way) its controller is not touched, and the
// command's end looks again; released children are reaped all the same, so that none stays a
// zombie while a dialog is open.
void ChildWatch::onTimer() {
    if (!busy()) {
        look();
    } else if (!reapReleased() && !running) {
        timer.stop();
    }
}

void ChildWatch::started(const QString& path) {
    program = QFileInfo(path).fileName();
    endingShown = false;
    endingAt.reset();
    shown = 0;
    dropNotifier();
    emit note(QString::fromUtf8(" Uruchomiono %1.").arg(named(controller()->processId())));
}

void ChildWatch::startFailed(const QString& message) {
    emit note(QString::fromUtf8(" Nie uruchomiono procesu. ") + message);
}

void ChildWatch::releasing() {
    dropNotifier();
}

// Everything that was handed over is shown by now: the ending goes after it. Whether the child
// still runs is decided only now that the pipes are closed.
void ChildWatch::released() {
    pipeCtrl* pipe = controller();
    if (pipe == nullptr) {
        return;
    }
    running = false;
    if (!pipe->childLeftRunning()) {
        showEnding();
        return;
    }
    const std::uint32_t pid = pipe->processId();
    if (waitForReleasedEnd(pid)) {
        return;
    }
    releasedChildren.insert(pid, program);
    emit note(QString::fromUtf8(" Proces %1 nadal działa, odłączony od okna.").arg(named(pid)));
}

// True when the released child `processId` ended within releasedEndGrace; its ending is then
// shown as that of a child that ended while it was the window's.
bool ChildWatch::waitForReleasedEnd(std::uint32_t processId) {
    const Clock::time_point until = Clock::now() + releasedEndGrace;
    do {
        std::vector<pipeCtrl::ReleasedChildEnd> ended;
        pipeCtrl::reapOrphans(&ended);
        const auto own = std::find_if(ended.begin(), ended.end(), [processId](const auto& child) {
            return child.processId == processId;
        });
        const bool found = own != ended.end();
        if (found) {
            emit note(fromMessage(pipeCtrl::releasedEndingText(own->end, {})));
            endingShown = true;
            ended.erase(own);
        }
        tellReleasedEnds(ended);
        if (found) {
            return true;
        }
        QThread::msleep(1);
    } while (Clock::now() < until);
    return false;
}

// Tells the end of each released child that has ended since; true while any of them still runs.
bool ChildWatch::reapReleased() {
    std::vector<pipeCtrl::ReleasedChildEnd> ended;
    const bool anyRuns = pipeCtrl::reapOrphans(&ended);
    tellReleasedEnds(ended);
    return anyRuns;
}

void ChildWatch::tellReleasedEnds(const std::vector<pipeCtrl::ReleasedChildEnd>& ended) {
    for (const pipeCtrl::ReleasedChildEnd& child : ended) {
        const auto found = releasedChildren.constFind(child.processId);
        if (found == releasedChildren.cend()) {
            continue;
        }
        const QString who = QStringLiteral("%1 (PID %2)").arg(*found).arg(child.processId);
        releasedChildren.erase(found);
        const std::string ending = pipeCtrl::releasedEndingText(child.end, who.toStdString());
        if (!ending.empty()) {
            emit note(fromMessage(ending));
        }
    }
}

void ChildWatch::look() {
    pipeCtrl* pipe = controller();
    running = pipe != nullptr && pipe->reapChildUnlessRunning();
    if (pipe != nullptr && !running) {
        findEnding(*pipe);
    }
    watchOutput();
    const bool orphansRun = reapReleased();
    if (running || orphansRun) {
        if (!timer.isActive()) {
            timer.start();
        }
    } else {
        timer.stop();
    }
    emit childChanged();
}

// The child has been reaped: all it wrote is handed over or still waits in the controller and
// its pipe. The ending goes after those bytes, and shows once the reads have reached them.
void ChildWatch::findEnding(pipeCtrl& pipe) {
    if (endingAt || endingShown || pipe.endingText().empty()) {
        return;
    }
    endingAt = pipe.outputHandedOver() + pipe.outputNotHandedOver();
    if (shown >= *endingAt) {
        showEnding();
    }
}

void ChildWatch::showEnding() {
    pipeCtrl* pipe = controller();
    if (endingShown || pipe == nullptr) {
        return;
    }
    const QString ending = fromMessage(pipe->endingText());
    if (!ending.isEmpty()) {
        emit note(ending);
        endingShown = true;
    }
}

// The controller counts the chunk before it hands it over; NUL bytes are left out of the chunk,
// so a chunk that had some is split at most at its own end.
void ChildWatch::showOutput(std::string_view bytes) {
    const pipeCtrl* pipe = controller();
    const std::uint64_t from = shown;
    shown = pipe != nullptr ? pipe->outputHandedOver() : shown + bytes.size();
    if (!endingAt || endingShown || *endingAt > shown) {
        emit output(bytes);
        return;
    }
    const std::size_t split =
        std::min<std::uint64_t>(bytes.size(), *endingAt - std::min(*endingAt, from));
    emit output(bytes.substr(0, split));
    showEnding();
    if (split < bytes.size()) {
        emit output(bytes.substr(split));
    }
}

void ChildWatch::setLive(bool on) {
    wantLive = on;
    // During a command the watch waits for the command's end, which looks again.
    if (!busy()) {
        watchOutput();
    }
}

// Live output reads from the controller's pipe while it is open, and reads at once what is
// already there or was kept during a command.
void ChildWatch::watchOutput() {
    pipeCtrl* pipe = controller();
    if (!wantLive || pipe == nullptr || !pipe->outputOpen()) {
        dropNotifier();
        return;
    }
    if (notifier == nullptr) {
        notifier = new OutputNotifier(
            pipe->outputHandle(), [this] { readLive(); }, this);
    }
    notifier->setEnabled(true);
    nextRead.start();
}

void ChildWatch::dropNotifier() {
    nextRead.stop();
    if (notifier != nullptr) {
        // It may be the one that is calling.
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

bool ChildWatch::readLiveOnce() {
    const std::uint64_t before = shown;
    controller()->readAvailable();
    return shown != before;
}

// Chunk after chunk until the pipe is empty or liveSlice has passed; then the event loop paints
// and takes input, and the next turn goes on. While output waits, the notifier rests, so that one
// turn reads one slice.
void ChildWatch::readLive() {
    if (notifier == nullptr || controller() == nullptr) {
        return;
    }
    if (busy()) {
        // The command's end looks again.
        notifier->setEnabled(false);
        return;
    }
    const Clock::time_point until = Clock::now() + liveSlice;
    bool more = false;
    do {
        more = readLiveOnce();
    } while (more && Clock::now() < until);
    if (more) {
        notifier->setEnabled(false);
        nextRead.start();
        return;
    }
    if (!controller()->outputOpen()) {
        // The pipe has ended: a notifier would find it readable for ever.
        dropNotifier();
        return;
    }
    notifier->setEnabled(true);
}

QString ChildWatch::named(std::uint32_t processId) const {
    return QStringLiteral("%1 (PID %2)").arg(program).arg(processId);
}
