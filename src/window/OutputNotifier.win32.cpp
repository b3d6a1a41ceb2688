#include "OutputNotifier.h"

#include <QWinEventNotifier>

// The pipe's reading thread sets the event as output comes, so that the window reads it at once
// rather than at a timer's next tick.
class OutputNotifier::Source : public QWinEventNotifier {
  public:
    using QWinEventNotifier::QWinEventNotifier;
};

OutputNotifier::OutputNotifier(platform::Handle output, std::function<void()> ready,
                               QObject* parent)
    : QObject(parent), source(new Source(output, this)) {
    connect(source, &QWinEventNotifier::activated, this, [ready = std::move(ready)] { ready(); });
}

void OutputNotifier::setEnabled(bool enabled) {
    source->setEnabled(enabled);
}
