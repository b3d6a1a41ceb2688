#pragma once

// A watch on a child from outside its controller, and a started controller whose child is gone
// when the test ends.

#include "Pipe_ctrls.h"
#include "TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/wait.h>
#endif

namespace test_support {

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

    // Waits at most `limit` for the child's end; false when it still runs. With a short limit,
    // EXPECT_FALSE(watch.ended(100ms)) checks that a child keeps running.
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

// The limits of a session's controller: no pause before a read, and the controller's own write
// timeout and cap unless a test shortens them, so that a write that fails costs a fraction of a
// second.
struct SessionTiming {
    std::chrono::milliseconds readDelay{0};
    std::chrono::milliseconds writeTimeout = pipeCtrl::writeTimeout;
    std::size_t keptOutput = pipeCtrl::pendingOutputCap;
};

// Starts `path` with `parameters`, its output kept in captured() unless another capture function
// is given. When the session ends, the controller is deleted, which ends the child's input, and
// the child must then end within endLimit; children that would not are killed first (killOnEnd).
class Session {
  public:
    Session(std::string path, std::string parameters, CaptureFunc capture = collect,
            SessionTiming timing = {})
        : ctrl(std::make_unique<pipeCtrl>(
              std::move(path), std::move(parameters), capture,
              ControllerLimits{timing.readDelay, timing.writeTimeout, timing.keptOutput})) {
        captured() = {};
        startCode = ctrl->start();
        pid = ctrl->processId();
        if (pid > 0) {
            watch.emplace(pid);
        }
    }
    ~Session() { end(killOnEnd); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pipeCtrl& operator*() { return *ctrl; }
    pipeCtrl* operator->() { return ctrl.get(); }

    // Deletes the controller, which ends the child's input, and waits until the child is gone,
    // reaped as the window reaps the children of deleted controllers. A child that has not ended
    // within endLimit fails the test, and is killed.
    void end(bool kill = false) {
        if (!ctrl) {
            return;
        }
        if (kill && watch) {
            killProcess(pid);
        }
        ctrl.reset();
        if (watch && !watch->reaped(endLimit)) {
            ADD_FAILURE() << "the child did not end after its controller was deleted";
            killProcess(pid);
            watch->reaped();
        }
    }

    static constexpr std::chrono::seconds endLimit{10};

    int startCode = 0;
    std::uint32_t pid = 0;
    bool killOnEnd = false;

  private:
    std::unique_ptr<pipeCtrl> ctrl;
    std::optional<ProcessWatch> watch;
};

} // namespace test_support
