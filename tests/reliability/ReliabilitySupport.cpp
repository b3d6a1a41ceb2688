#include "ReliabilitySupport.h"

#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace reliability {

namespace fs = std::filesystem;

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count; // the iterator's own descriptor is counted every time alike
}

namespace {

// The fields of /proc/PID/stat after the command name, which may itself hold spaces.
bool statFields(const fs::path& statFile, char& state, pid_t& parent) {
    // getline, unlike a stream buffer iterator, turns the read error of a process that has just
    // gone into a failed stream instead of an exception.
    std::ifstream in(statFile);
    std::string text;
    std::getline(in, text);
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) {
        return false;
    }
    std::istringstream rest(text.substr(end + 1));
    return static_cast<bool>(rest >> state >> parent);
}

} // namespace

std::size_t childCount(char state) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue; // not a process
        }
        char childState = 0;
        pid_t parent = 0;
        if (statFields(entry.path() / "stat", childState, parent) && parent == ::getpid() &&
            (state == 0 || childState == state)) {
            ++count;
        }
    }
    return count;
}

char processState(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return statFields(fs::path("/proc") / std::to_string(pid) / "stat", state, parent) ? state : 0;
}

bool reapChild(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::reapEndedChildren();
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return 0;
}

ScratchDir::ScratchDir() {
    std::string pattern = ::testing::TempDir() + "pipectrl-reliability-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no scratch directory");
    }
    dir = pattern;
    // Others may need to reach files here (a test that drops its privileges does).
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // Folders left without permissions by a test must still go.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(dir, ignored);
}

std::string ScratchDir::numberedFile(const std::string& name, std::size_t size) const {
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    NumberedStream stream;
    char buffer[64 * 1024];
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, sizeof buffer);
        stream.fill(buffer, n);
        out.write(buffer, static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

} // namespace reliability
