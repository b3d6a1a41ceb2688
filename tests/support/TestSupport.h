#pragma once

// Small tools the tests share: collecting the child's output, finding the helper children,
// waiting for a condition with a deadline, ending a child; on Windows a handle as text.

#include "PipeCtrlTestAccess.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#endif

namespace test_support {

// Every chunk the controller handed to `collect`, as the callback sees it (up to its NUL).
struct Captured {
    std::string text;
    std::vector<std::size_t> chunkSizes;
};

inline Captured& captured() {
    static Captured all;
    return all;
}

// A CaptureFunc that keeps every chunk in captured().
inline void collect(const char* chunk) {
    const std::string piece(chunk);
    captured().text += piece;
    captured().chunkSizes.push_back(piece.size());
}

// The path of the helper child NAME (tests/helpers/NAME.cpp).
inline std::string helper(const std::string& name) {
#ifdef _WIN32
    return std::string(HELPERS_DIR) + "/helper_" + name + ".exe";
#else
    return std::string(HELPERS_DIR) + "/helper_" + name;
#endif
}

inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Reads (without the pause) until the captured output holds `expected` or the time is up.
inline bool readUntilContains(pipeCtrl& ctrl, const std::string& expected,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    pipeCtrlTestAccess::setReadDelay(ctrl, std::chrono::milliseconds(0));
    return waitUntil(
        [&] {
            ctrl.readOutput();
            return captured().text.find(expected) != std::string::npos;
        },
        timeout);
}

// Ends the process `pid` at once, as SIGKILL or TerminateProcess does.
inline void killProcess(std::uint32_t pid) {
#ifdef _WIN32
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        ::TerminateProcess(process, 137);
        ::CloseHandle(process);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

#ifdef _WIN32
// A handle's value in hexadecimal digits, as helper_handle_probe takes it on its command line.
inline std::string hex(HANDLE handle) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)));
    return text;
}
#endif

} // namespace test_support

#ifndef _WIN32
#include "ProcFs.posix.h"
#endif
