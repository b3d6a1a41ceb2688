#pragma once

#include "Pipe_ctrls.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class OutputNotifier;

// Watches the window's child between the commands: tells in the view, in grey lines of the
// program's own, when the child starts, ends or is left running, and shows its output as it
// comes while live output is on. The output that the controller hands over passes through it, so
// that the line of the child's end stands right after the last byte that the child wrote. It
// also reaps the children that a stop left running, and tells when each of them ends.
class ChildWatch : public QObject {
    Q_OBJECT

  public:
    // `controller` gives the window's controller (null: none); `busy` is true while a command
    // works with it, and the controller is then left alone.
    ChildWatch(QObject* parent, std::function<pipeCtrl*()> controller, std::function<bool()> busy);

    // The controller's child has started from the program at `path`, or could not start, for
    // `message`.
    void started(const QString& path);
    void startFailed(const QString& message);
    // Before the controller releases its pipes (stop, endChild): nothing may watch them after.
    void releasing();
    // After it has: says how the child ended, or that it still runs once the pipes are closed.
    void released();

    // Looks at the child now: after a command, and every watchInterval while any may still end.
    void look();
    // True when the latest look found the window's child running.
    bool childRuns() const { return running; }

    // Output shown as it comes, without a click; off at first.
    void setLive(bool on);
    // The capture function's part: `bytes` is the chunk that the controller hands over now.
    // It goes on as output(), the child's ending line at its place among it.
    void showOutput(std::string_view bytes);
    // The bytes of output handed over by the window's controller so far, NUL bytes counted.
    std::uint64_t bytesShown() const { return shown; }

    // The most time one turn of the event loop spends reading live output, so that painting and
    // input are served between the turns.
    static constexpr std::chrono::milliseconds liveSlice{4};

  signals:
    // The child's bytes, in the order the controller handed them over.
    void output(std::string_view bytes);
    // A grey line for the view: the program's own words on the child.
    void note(const QString& text);
    // The child may have started, ended or closed its input.
    void childChanged();

  private:
    void onTimer();
    void findEnding(pipeCtrl& pipe);
    void showEnding();
    bool waitForReleasedEnd(std::uint32_t processId);
    bool reapReleased();
    void tellReleasedEnds(const std::vector<pipeCtrl::ReleasedChildEnd>& ended);
    void watchOutput();
    void dropNotifier();
    bool readLiveOnce();
    void readLive();
    QString named(std::uint32_t processId) const;

    std::function<pipeCtrl*()> controller;
    std::function<bool()> busy;
    QTimer timer;
    // Reads again at the next turn of the event loop while output keeps coming, kept output
    // too, which no notifier sees.
    QTimer nextRead;
    OutputNotifier* notifier = nullptr;
    QString program;
    bool running = false;
    bool endingShown = false;
    bool wantLive = false;
    std::uint64_t shown = 0;
    // Where in the output the child's last byte ends, once the child has been reaped.
    std::optional<std::uint64_t> endingAt;
    // The children left running by a stop, by process id: their program's name.
    QHash<std::uint32_t, QString> releasedChildren;
};
