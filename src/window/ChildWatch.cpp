#include "ChildWatch.h"

#include "OutputNotifier.h"
#include "Pipe_ctrls.h"

#include <QFileInfo>
#include <chrono>

namespace {

// How often a running child is looked at: its end shows within this time.
constexpr std::chrono::milliseconds watchInterval{250};

// The controller's messages are UTF-8 on every system.
QString fromMessage(const std::string& message) {
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

} // namespace

ChildWatch::ChildWatch(QObject* parent, std::function<pipeCtrl*()> controller,
                       std::function<bool()> busy)
    : QObject(parent), controller(std::move(controller)), busy(std::move(busy)) {
    timer.setInterval(watchInterval);
    // A send lets the timer fire; the command's controller is not touched meanwhile, and the
    // command's end looks again.
    connect(&timer, &QTimer::timeout, this, [this] {
        if (!this->busy()) {
            look();
        }
    });
    nextRead.setSingleShot(true);
    nextRead.setInterval(0);
    connect(&nextRead, &QTimer::timeout, this, &ChildWatch::readLive);
}

void ChildWatch::started(const QString& path) {
    program = QFileInfo(path).fileName();
    endingShown = false;
    dropNotifier();
}

void ChildWatch::startFailed(const QString& message) {
    emit note(QString::fromUtf8(" Nie uruchomiono procesu. ") + message);
}

void ChildWatch::releasing() {
    dropNotifier();
}

void ChildWatch::released() {
    pipeCtrl* pipe = controller();
    if (pipe == nullptr) {
        return;
    }
    if (pipe->childLeftRunning()) {
        emit note(QString::fromUtf8(" Proces %1 (PID %2) nadal działa, odłączony od okna.")
                      .arg(program)
                      .arg(pipe->processId()));
    } else {
        noteEnding();
    }
    running = false;
}

void ChildWatch::look() {
    pipeCtrl* pipe = controller();
    running = pipe != nullptr && pipe->reapChildUnlessRunning();
    if (pipe != nullptr && !running) {
        noteEnding();
    }
    watchOutput();
    const bool orphansRun = pipeCtrl::reapOrphans();
    if (running || orphansRun) {
        if (!timer.isActive()) {
            timer.start();
        }
    } else {
        timer.stop();
    }
    emit childChanged();
}

void ChildWatch::setLive(bool on) {
    wantLive = on;
    // During a command the watch waits for the command's end, which looks again.
    if (!busy()) {
        watchOutput();
    }
}

// Once, and after what the child wrote last: while live output still finds some, the line
// waits until readLive has shown it all.
void ChildWatch::noteEnding() {
    const QString ending = fromMessage(controller()->endingText());
    if (endingShown || ending.isEmpty()) {
        return;
    }
    if (notifier != nullptr && readLiveOnce()) {
        nextRead.start();
        return;
    }
    emit note(ending);
    endingShown = true;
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

// One chunk at a time, each at its own turn of the event loop, so that the window stays
// responsive however fast the child writes.
void ChildWatch::readLive() {
    if (notifier == nullptr || controller() == nullptr) {
        return;
    }
    if (busy()) {
        // The command's end looks again.
        notifier->setEnabled(false);
        return;
    }
    if (readLiveOnce()) {
        nextRead.start();
        return;
    }
    if (!running) {
        noteEnding();
    }
    if (!controller()->outputOpen()) {
        // The pipe has ended: a notifier would find it readable for ever.
        dropNotifier();
    }
}
