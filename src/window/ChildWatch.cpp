#include "ChildWatch.h"

#include "Pipe_ctrls.h"

#include <chrono>

namespace {

// How often ended children are looked for.
constexpr std::chrono::milliseconds reapInterval{500};

} // namespace

ChildWatch::ChildWatch(QObject* parent, std::function<pipeCtrl*()> controller,
                       std::function<bool()> busy)
    : QObject(parent), controller(std::move(controller)), busy(std::move(busy)) {
    timer.setInterval(reapInterval);
    // A send lets the timer fire; the command's controller is not touched meanwhile.
    connect(&timer, &QTimer::timeout, this, [this] {
        if (!this->busy()) {
            look();
        }
    });
}

void ChildWatch::look() {
    pipeCtrl* pipe = controller();
    const bool childRuns = pipe != nullptr && pipe->reapChildUnlessRunning();
    const bool orphansRun = pipeCtrl::reapOrphans();
    if (childRuns || orphansRun) {
        if (!timer.isActive()) {
            timer.start();
        }
    } else {
        timer.stop();
    }
}
