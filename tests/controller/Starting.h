#pragma once

// What the start tests of every system share: a scratch folder for programs that are not
// programs, the messages of a refused start, and what a started helper_command_line prints.

#include "Exchange.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace starting {

namespace fs = std::filesystem;
using namespace exchange;
using namespace expected;

class Scratch : public testing::Test {
  public:
    void SetUp() override { captured() = {}; }

    std::string file(const std::string& name, const std::string& content, fs::perms mode) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, mode);
        return path.string();
    }

    const TempDir temp;
    const fs::path dir = temp.path();
};

constexpr fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;

// What helper_command_line prints when it was started by the command line `line` as the file
// `program` and got the arguments `words` after it, each framed as it prints them: on Windows
// the line first, then the arguments from its own path on.
inline std::string startedAs(const std::string& line, const std::string& program,
                             const std::string& words) {
#ifdef _WIN32
    return line + "\n<" + program + ">\n" + words;
#else
    static_cast<void>(line); // POSIX has no line: the child gets its words alone
    return "<" + program + ">\n" + words;
#endif
}

} // namespace starting
