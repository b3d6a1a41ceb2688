#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

class OutputNotifier;
class pipeCtrl;

// Watches the window's child between the commands: tells in the view, in grey lines of the
// program's own, when the child ends or is left running, and shows its output as it comes while
// live output is on. It also reaps the children of controllers already gone, so that none that
// ends stays a zombie for long.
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
    // After it has: says whether the child still runs, or how it ended.
    void released();

    // Looks at the child now: after a command, and every watchInterval while any may still end.
    void look();
    // True when the latest look found the window's child running.
    bool childRuns() const { return running; }

    // Output shown as it comes, without a click; off at first.
    void setLive(bool on);
    // Told by the capture function: `bytes` of output have reached the view.
    void outputShown(std::size_t bytes) { shown += bytes; }
    // The bytes of output shown so far.
    std::uint64_t bytesShown() const { return shown; }

  signals:
    // A grey line for the view: the program's own words on the child.
    void note(const QString& text);
    // The child may have started, ended or closed its input.
    void childChanged();

  private:
    void noteEnding();
    void watchOutput();
    void dropNotifier();
    bool readLiveOnce();
    void readLive();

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
};
