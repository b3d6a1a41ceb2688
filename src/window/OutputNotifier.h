#pragma once

#include "platform/Handle.h"

#include <QObject>
#include <functional>

// Calls `ready` whenever the child's output pipe may hold something to read, until it is
// deleted or disabled. On POSIX the pipe's descriptor is watched; Windows has nothing that
// watches an anonymous pipe, so there a short timer stands in and `ready` must cope with
// finding nothing.
class OutputNotifier : public QObject {
  public:
    OutputNotifier(platform::Handle output, std::function<void()> ready, QObject* parent);

    // While disabled, `ready` is not called.
    void setEnabled(bool enabled);

  private:
    // What watches: a QSocketNotifier on POSIX, a QTimer on Windows.
    class Source;
    Source* source;
};
