#include "OutputNotifier.h"

#include <QTimer>
#include <chrono>

namespace {

// Often enough that output seems to come as it is written, seldom enough to cost nothing.
constexpr std::chrono::milliseconds lookInterval{20};

} // namespace

class OutputNotifier::Source : public QTimer {
  public:
    using QTimer::QTimer;
};

OutputNotifier::OutputNotifier(platform::Handle, std::function<void()> ready, QObject* parent)
    : QObject(parent), source(new Source(this)) {
    connect(source, &QTimer::timeout, this, [ready = std::move(ready)] { ready(); });
    source->start(lookInterval);
}

void OutputNotifier::setEnabled(bool enabled) {
    if (enabled) {
        source->start(lookInterval);
    } else {
        source->stop();
    }
}
