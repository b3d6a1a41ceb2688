#pragma once

// Small tools the tests share: collecting the child's output, finding the helper children,
// waiting for a condition with a deadline, ending a child; on Windows a handle as text.

#include "Pipe_ctrls.h"
#include "platform/File.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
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

// The program's limits with a read delay of the test's own.
inline ControllerLimits withReadDelay(std::chrono::milliseconds delay) {
    return {delay, pipeCtrl::writeTimeout, pipeCtrl::pendingOutputCap};
}

// Reads (without the pause) until the captured output holds `expected` or the time is up.
inline bool readUntilContains(pipeCtrl& ctrl, const std::string& expected,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return waitUntil(
        [&] {
            ctrl.readAvailable();
            return captured().text.find(expected) != std::string::npos;
        },
        timeout);
}

// True once `handle`, a descriptor or an event, tells within `limit` that there is something to
// read, as a watcher of it sees it.
inline bool becomesReady(platform::Handle handle,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
#ifdef _WIN32
    return ::WaitForSingleObject(handle, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
#else
    pollfd watched{handle, POLLIN, 0};
    return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
#endif
}

// Ends the process `pid` at once, as SIGKILL or TerminateProcess does.
inline void killProcess(std::uint32_t pid) {
#ifdef _WIN32
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        ::TerminateProcess(process, 137);
        ::CloseHandle(process);
    }
#else
    // Once a child has been reaped its number may go to a new process, perhaps one of another
    // test running beside this one (the system hands out only 32768 of them): only a child of
    // ours, which nobody but us can reap, is killed.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    std::istringstream rest(close == std::string::npos ? std::string() : line.substr(close + 1));
    char state = 0;
    long parent = 0;
    if (rest >> state >> parent && parent == static_cast<long>(::getpid())) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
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

// True while somebody, this program included, holds the file `path` open for transfer: an
// exclusive open of it is refused.
inline bool heldForTransfer(const std::string& path) {
    return platform::openExclusiveForReading(path).heldByAnother;
}

// True once the process `pid` has ended: a zombie or gone on POSIX.
inline bool processEnded(std::uint32_t pid);
// True once nothing of the process `pid` is left: no zombie on POSIX; Windows keeps none.
inline bool processGone(std::uint32_t pid);

// Holds an exclusive lock on a file while it lives, so that an open of it by anyone else for
// transfer is refused: flock on POSIX, a share mode of nothing on Windows.
class LockedFile {
  public:
    explicit LockedFile(const std::string& path);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    bool locked() const { return held; }

  private:
    bool held = false;
#ifdef _WIN32
    HANDLE file = INVALID_HANDLE_VALUE;
#else
    int file = -1;
#endif
};

} // namespace test_support

#ifdef _WIN32
namespace test_support {

inline bool processEnded(std::uint32_t pid) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return true;
    }
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

inline bool processGone(std::uint32_t pid) {
    return processEnded(pid);
}

// Ends a child that would not end by itself, and waits for its end.
inline void killAndReap(std::uint32_t pid) {
    if (pid != 0) {
        killProcess(pid);
        if (const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid)) {
            ::WaitForSingleObject(process, 10'000);
            ::CloseHandle(process);
        }
    }
}

// The handles that this process holds, found by trying every value up to `highest`: Windows
// hands them out as small multiples of 4, and Wine tells no count of them.
inline std::set<HANDLE> heldHandles(std::uintptr_t highest = 1 << 16) {
    std::set<HANDLE> held;
    for (std::uintptr_t value = 4; value <= highest; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (::GetHandleInformation(handle, &flags) != 0) {
            held.insert(handle);
        }
    }
    return held;
}

// How many of the handles that this process holds are of the process `pid`.
inline int handlesOfProcess(std::uint32_t pid) {
    int count = 0;
    for (const HANDLE handle : heldHandles()) {
        count += ::GetProcessId(handle) == pid;
    }
    return count;
}

inline LockedFile::LockedFile(const std::string& path)
    : file(::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    held = file != INVALID_HANDLE_VALUE;
}

inline LockedFile::~LockedFile() {
    if (held) {
        ::CloseHandle(file);
    }
}

} // namespace test_support
#else
#include "ProcFs.posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace test_support {

inline bool processEnded(std::uint32_t pid) {
    const char state = processState(static_cast<int>(pid));
    return state == 'Z' || state == '?';
}

inline bool processGone(std::uint32_t pid) {
    return processState(static_cast<int>(pid)) == '?';
}

inline LockedFile::LockedFile(const std::string& path)
    : file(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    held = file >= 0 && ::flock(file, LOCK_EX) == 0;
}

inline LockedFile::~LockedFile() {
    if (file >= 0) {
        ::close(file);
    }
}

} // namespace test_support
#endif
