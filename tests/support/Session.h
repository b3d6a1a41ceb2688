#pragma once

// A started controller whose child is gone when the test ends.

#include "PipeCtrlTestAccess.h"
#include "TestSupport.h"

#include <memory>
#include <string>

namespace test_support {

// Starts `path` with `parameters`, its output kept in captured() and read without the pause.
// Children that read get the end of their input when the controller is deleted; the others are
// killed first (killOnEnd).
class Session {
  public:
    Session(std::string path, std::string parameters, CaptureFunc capture = collect)
        : ctrl(std::make_unique<pipeCtrl>(std::move(path), std::move(parameters), capture)) {
        captured() = {};
        startCode = ctrl->start();
        pid = pipeCtrlTestAccess::processId(*ctrl);
        pipeCtrlTestAccess::setReadDelay(*ctrl, std::chrono::milliseconds(0));
    }
    ~Session() { end(killOnEnd); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pipeCtrl& operator*() { return *ctrl; }
    pipeCtrl* operator->() { return ctrl.get(); }

    // Deletes the controller, which ends the child's input, and waits until the child is gone.
    void end(bool kill = false) {
        if (!ctrl) {
            return;
        }
        if (kill && pid > 0) {
            killProcess(pid);
        }
        ctrl.reset();
        if (pid > 0) {
            waitForExit(pid);
        }
    }

    int startCode = 0;
    std::uint32_t pid = 0;
    bool killOnEnd = false;

  private:
    std::unique_ptr<pipeCtrl> ctrl;
};

} // namespace test_support
