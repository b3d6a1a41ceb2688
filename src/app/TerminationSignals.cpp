#include "TerminationSignals.h"

#include "platform/Pipe.h"
#include "platform/Program.h"

#include <QSocketNotifier>
#include <QWidget>

void closeOnTerminationSignals(QWidget& window) {
#ifndef Q_OS_WIN
    const platform::Handle requests = platform::watchEndRequests();
    if (requests == platform::noHandle) {
        return;
    }
    auto* notifier = new QSocketNotifier(requests, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, requests] {
        char bytes[16];
        while (platform::readSome(requests, bytes, sizeof bytes).bytes > 0) {
        }
        window.close();
    });
#else
    // Windows asks a program to end through messages to its window, which Qt answers itself.
    static_cast<void>(window);
#endif
}
