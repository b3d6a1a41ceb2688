#pragma once

// What the start tests of every system share: a scratch folder for programs that are not
// programs, the messages of a refused start, and whether a failed start kept its pipes.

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

bool allPipesExist(const pipeCtrl& c) {
    return Access::hInRead(c) != platform::noHandle && Access::hInWrite(c) != platform::noHandle &&
           Access::hOutRead(c) != platform::noHandle && Access::hOutWrite(c) != platform::noHandle;
}

} // namespace starting
