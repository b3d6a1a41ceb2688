/*
 * Passes the descriptor's read readiness to the callback. Qt signals again while data stays
 * unread; the notifier is this object's child, so deletion ends the watching.
 */
#include "OutputNotifier.h"

#include <QSocketNotifier>

class OutputNotifier::Source : public QSocketNotifier {
  public:
    using QSocketNotifier::QSocketNotifier;
};

OutputNotifier::OutputNotifier(platform::Handle output, std::function<void()> ready,
                               QObject* parent)
    : QObject(parent), source(new Source(output, QSocketNotifier::Read, this)) {
    connect(source, &QSocketNotifier::activated, this, [ready = std::move(ready)] { ready(); });
}

void OutputNotifier::setEnabled(bool enabled) {
    source->setEnabled(enabled);
}
