#pragma once

// A started controller whose child is gone when the test ends, and a watch on a child from
// outside its controller.

#include "PipeCtrlTestAccess.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/wait.h>
#endif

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

// Tells whether a child runs, without reaping it or asking its controller, so that what the
// controller notices of the child's end is its own doing. On Windows it holds a handle of its
// own, which keeps the process known after its controller has let it go.
class ProcessWatch {
  public:
    explicit ProcessWatch(std::uint32_t pid) : pid(pid) {
#ifdef _WIN32
        process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
        // Without a handle the watch would take the child for ended.
        if (process == nullptr) {
            ADD_FAILURE() << "process " << pid << " cannot be watched";
        }
#endif
    }
    ~ProcessWatch() {
#ifdef _WIN32
        if (process != nullptr) {
            ::CloseHandle(process);
        }
#endif
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    bool running() const {
#ifdef _WIN32
        return process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
#else
        siginfo_t info{};
        return waitWithoutReaping(info) == 0 && info.si_pid == 0;
#endif
    }

    // Waits at most `limit` for the child's end; false when it still runs.
    bool ended(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return waitUntil([this] { return !running(); }, limit);
    }

    // True once the child has ended and nothing of it is left: on POSIX someone has reaped it,
    // so that no zombie remains; Windows keeps no zombies.
    bool gone() const {
#ifdef _WIN32
        return !running();
#else
        siginfo_t info{};
        return waitWithoutReaping(info) != 0 && errno == ECHILD;
#endif
    }

    // Waits at most `limit` until the child is gone, reaping orphans the way the window's timer
    // does; false when it is still there.
    bool reaped(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return waitUntil(
            [this] {
                pipeCtrl::reapOrphans();
                return gone();
            },
            limit);
    }

  private:
    std::uint32_t pid;
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    int waitWithoutReaping(siginfo_t& info) const {
        int result = 0;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        return result;
    }
#endif
};

} // namespace test_support
