#pragma once

// What /proc tells the POSIX tests of this process and its children: open descriptors, the
// state of a process, zombies.

#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace test_support {

// A descriptor of the process `pid`'s own descriptor `fd` (its pipe, say, opened anew through
// /proc), never waiting; -1 when it cannot be had. The caller closes it.
inline int openOfProcess(std::uint32_t pid, int fd, int flags) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
}

inline int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
        --count; // the directory's own descriptor
    }
    return count;
}

// The descriptors that this process holds, as /proc lists them.
inline std::set<int> heldHandles() {
    std::set<int> held;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own) {
                held.insert(std::atoi(entry->d_name));
            }
        }
        closedir(dir);
    }
    return held;
}

// The state letter (R, S, Z, ...) and the parent of a process, from /proc; false when it is
// gone. getline, unlike a stream buffer iterator, turns the read error of a process that goes
// meanwhile into a failed stream instead of an exception.
inline bool processStat(int pid, char& state, int& parent) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    const auto close = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream rest(line.substr(close + 1));
    return static_cast<bool>(rest >> state >> parent);
}

// When the process started, in clock ticks since boot; 0 when it is gone. A process id may be
// given to a new process once the old one is reaped: the start time tells the two apart.
inline unsigned long long processStartTime(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    const auto close = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    for (int skipped = 0; skipped < 19 && rest >> field; ++skipped) {
    }
    unsigned long long start = 0;
    return rest >> start ? start : 0;
}

// The state letter of a process, or '?' when it is gone.
inline char processState(int pid) {
    char state = '?';
    int parent = 0;
    return processStat(pid, state, parent) ? state : '?';
}

// Children of this process in state `state` ('Z' for zombies); in any state when it is 0.
inline std::size_t childCount(char state = 0) {
    std::size_t count = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        char childState = 0;
        int parent = 0;
        count += pid > 0 && processStat(pid, childState, parent) && parent == getpid() &&
                 (state == 0 || childState == state);
    }
    closedir(proc);
    return count;
}

// The processes of the group `group` that still run: an ended process that nobody has reaped
// yet holds no pipe and takes no signal, and its reaping is up to its parent.
inline int liveGroupMembers(std::uint32_t group) {
    int live = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        const auto close = std::getline(stat, line) ? line.rfind(')') : std::string::npos;
        char state = 0;
        long parent = 0;
        long memberOf = 0;
        std::istringstream rest(close != std::string::npos ? line.substr(close + 1) : "");
        if (rest >> state >> parent >> memberOf && memberOf == static_cast<long>(group)) {
            live += state != 'Z' && state != 'X';
        }
    }
    closedir(proc);
    return live;
}

// Waits until the ended children of deleted controllers have all been reaped.
inline bool noZombiesLeft() {
    return waitUntil([] {
        pipeCtrl::reapOrphans();
        return childCount('Z') == 0;
    });
}

// Waits at most `limit` until `pid`, the child of a deleted controller, is gone, reaping orphans
// the way the window's timer does; false when it is still there.
inline bool reaped(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return waitUntil(
        [pid] {
            pipeCtrl::reapOrphans();
            return processState(pid) == '?';
        },
        limit);
}

// Ends a child that would not end by itself, and reaps it.
inline void killAndReap(int pid) {
    if (pid > 0) {
        killProcess(static_cast<std::uint32_t>(pid));
        reaped(pid);
    }
}

} // namespace test_support
