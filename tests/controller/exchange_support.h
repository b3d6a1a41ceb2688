#pragma once

// What the data-exchange tests share: a capture function that keeps every chunk, a controller
// that ends its child when the test ends, files in a temporary folder, descriptor counts.

#include "Numbered.h"
#include "PipeCtrlTestAccess.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace exchange {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Access = pipeCtrlTestAccess;

using test_support::captured;
using test_support::collect;
using test_support::helper;
using test_support::openDescriptorCount;

// Bytes waiting in the pipe whose read end is `readEnd`.
inline int bytesInPipe(platform::Handle readEnd) {
    int bytes = 0;
    return ::ioctl(readEnd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// Waits until the child's output pipe holds at least `bytes`; false when the time is up.
inline bool waitForOutput(const pipeCtrl& ctrl, int bytes, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (bytesInPipe(Access::hOutRead(ctrl)) < bytes) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Waits for the child to end and reaps it. The controller's own reaping may have been first.
inline void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Parameters of /bin/sleep for a child that never reads its input. Long past any test, short
// enough that such a child does not linger should the test program be killed.
inline const std::string sleepLongerThanAnyTest = "60";

// A started controller whose child is gone when the test ends: children that read get the end
// of their input when the controller is deleted, the others are killed first.
class Session {
  public:
    Session(std::string path, std::string parameters, CaptureFunc capture = collect)
        : ctrl(std::make_unique<pipeCtrl>(std::move(path), std::move(parameters), capture)) {
        captured() = {};
        startCode = ctrl->start();
        pid = static_cast<pid_t>(Access::processId(*ctrl));
        Access::setReadDelay(*ctrl, 0ms);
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
            ::kill(pid, SIGKILL);
        }
        ctrl.reset();
        if (pid > 0) {
            reap(pid);
        }
    }

    int startCode = 0;
    pid_t pid = 0;
    bool killOnEnd = false;

  private:
    std::unique_ptr<pipeCtrl> ctrl;
};

// Reads with no pause until `expected` bytes have come or nothing came for `quiet`.
inline void readAll(pipeCtrl& ctrl, std::size_t expected, std::chrono::milliseconds quiet = 5s) {
    auto lastData = Clock::now();
    while (captured().text.size() < expected && Clock::now() - lastData < quiet) {
        const std::size_t before = captured().text.size();
        ASSERT_EQ(ctrl.readOutput(), 0);
        if (captured().text.size() != before) {
            lastData = Clock::now();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
}

using test_support::TempDir;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first `size` bytes of the numbered stream: the output of helper_numbered_lines, and a
// content without repeats for files.
inline std::string numberedLines(std::size_t size) {
    return NumberedStream().take(size);
}

} // namespace exchange
