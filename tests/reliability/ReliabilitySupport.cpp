/*
 * Measures this process's resident memory through /proc and manages a scratch directory that lives
 * as long as its object. The constructor makes the directory or throws, numberedFile then fills
 * files inside it, and the destructor removes everything, ignoring errors.
 */
#include "ReliabilitySupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace reliability {

namespace fs = std::filesystem;

std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // For "VmRSS:  1234 kB", stoul skips the blanks and stops at the unit, giving 1234 *
            // 1024 = 1263616 bytes.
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
        // Rights are added before the iterator steps into the folder, so it can be opened. Links
        // are left out because is_directory follows them, and the change would hit a folder
        // elsewhere.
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
    // The stream carries on from one piece to the next: 100000 bytes go out as 65536 and 34464.
    // Size 0 leaves an empty file.
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, sizeof buffer);
        stream.fill(buffer, n);
        out.write(buffer, static_cast<std::streamsize>(n));
        left -= n;
    }
    return path;
}

} // namespace reliability
