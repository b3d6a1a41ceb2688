#pragma once

// A directory of its own under the test's temporary folder, removed with everything in it.

#include "Numbered.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace test_support {

// The bytes of the file at `path`; empty when it cannot be read.
inline std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
  public:
    TempDir() {
#ifdef _WIN32
        // No mkdtemp: a name that nobody has taken yet.
        std::random_device random;
        for (int attempt = 0; dir.empty(); ++attempt) {
            const std::string name = ::testing::TempDir() + "pipectrl-" + std::to_string(random()) +
                                     std::to_string(attempt);
            if (std::filesystem::create_directory(name)) {
                dir = name;
            }
        }
#else
        std::string pattern = ::testing::TempDir() + "pipectrl-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary directory");
        }
        dir = pattern;
#endif
        // Others may need to reach files here (a test that drops its privileges does).
        namespace fs = std::filesystem;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    }
    ~TempDir() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        // Folders left without permissions by a test must still go.
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
            if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(dir, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const {
        return dir;
    }
    std::string file(const std::string& name) const {
        return dir + "/" + name;
    }

    // Writes `bytes` to the file `name` here and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
        return file(name);
    }
    // Writes the first `size` bytes of the numbered stream to the file `name` here.
    std::string numberedFile(const std::string& name, std::size_t size) const {
        return write(name, numberedBytes(size));
    }

  private:
    std::string dir;
};

} // namespace test_support
