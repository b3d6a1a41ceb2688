#pragma once

// Small tools the controller tests share: collecting the child's output, counting descriptors
// and zombie children, waiting for a condition with a deadline.

#include "PipeCtrlTestAccess.h"
#include "platform/Process.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace test_support {

inline std::string& collected() {
    static std::string output;
    return output;
}

// A CaptureFunc that appends every chunk to collected().
inline void collect(const char* chunk) {
    collected() += chunk;
}

inline std::string helper(const std::string& name) {
    return std::string(HELPERS_DIR) + "/helper_" + name;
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

// Reads (without the pause) until the collected output holds `expected` or the time is up.
inline bool readUntilContains(pipeCtrl& ctrl, const std::string& expected,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    pipeCtrlTestAccess::setReadDelay(ctrl, std::chrono::milliseconds(0));
    return waitUntil(
        [&] {
            ctrl.readOutput();
            return collected().find(expected) != std::string::npos;
        },
        timeout);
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

// The state letter of a process from /proc (R, S, Z, ...), or '?' when it is gone.
inline char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return '?';
    }
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Children of this process that have ended but have not been reaped.
inline int zombieChildren() {
    int zombies = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = '?';
        int parent = 0;
        rest >> state >> parent;
        zombies += parent == getpid() && state == 'Z';
    }
    closedir(proc);
    return zombies;
}

// Waits until the controllers' ended children have all been reaped.
inline bool noZombiesLeft() {
    return waitUntil([] {
        platform::reapEndedChildren();
        return zombieChildren() == 0;
    });
}

// Ends a child that would not end by itself, and reaps it.
inline void killAndReap(int pid) {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        waitUntil([pid] {
            platform::reapEndedChildren();
            return processState(pid) == '?';
        });
    }
}

} // namespace test_support
