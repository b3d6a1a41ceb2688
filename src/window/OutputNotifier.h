#pragma once

#include "platform/Handle.h"

#include <QObject>
#include <functional>

// Calls `ready` whenever the child's output pipe may hold something to read, until it is
// deleted or disabled; `output` is what the controller's outputHandle() gives. On POSIX the
// pipe's descriptor is watched; on Windows, which has nothing that watches an anonymous pipe, the
// event that the pipe's reading thread sets when output comes. `ready` reads until it finds
// nothing, and copes with finding nothing at all.
class OutputNotifier : public QObject {
  public:
    OutputNotifier(platform::Handle output, std::function<void()> ready, QObject* parent);

    // While disabled, `ready` is not called.
    void setEnabled(bool enabled);

  private:
    // What watches: a QSocketNotifier on POSIX, a QWinEventNotifier on Windows.
    class Source;
    Source* source;
};
