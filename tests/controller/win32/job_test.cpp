// The child's job on Windows: "Zakończ proces" ends cmd.exe and the program it runs together,
// and a child ended that way says so rather than giving an exit code of its own.

#include "Exchange.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <windows.h>

using namespace exchange;

namespace {

// A Windows path for cmd.exe, which takes a leading '/' for a switch.
std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The process id that helper_pid_then_sleep tells on the child's output, once it has told it
// within 10 s.
std::optional<DWORD> toldProcessId(pipeCtrl& ctrl) {
    if (!test_support::readUntilContains(ctrl, "pid ") ||
        !test_support::readUntilContains(ctrl, "\n")) {
        return std::nullopt;
    }
    const std::string& text = captured().text;
    const std::size_t at = text.find("pid ") + 4;
    return static_cast<DWORD>(std::stoul(text.substr(at, text.find('\n', at) - at)));
}

const char* const commandInterpreter = "C:\\Windows\\System32\\cmd.exe";

// cmd.exe running helper_pid_then_sleep, through `how`: "/c" waits for it, "/c start /b" leaves
// it behind; and the program that it started, watched once it has told its process id on the
// child's output, which it inherited through cmd.
struct CmdRunningSleeper {
    explicit CmdRunningSleeper(const std::string& how)
        : cmd(commandInterpreter,
              how + " " + backslashed(helper("pid_then_sleep")) + " " + sleepLongerThanAnyTest) {
        if (cmd.startCode == 0) {
            sleeper = toldProcessId(*cmd);
        }
        if (sleeper) {
            grandchild.emplace(*sleeper);
        }
    }

    testing::AssertionResult started() {
        if (cmd.startCode != 0) {
            return testing::AssertionFailure() << "cmd not started: " << cmd->getLastError();
        }
        if (!grandchild) {
            return testing::AssertionFailure() << "cmd started no program";
        }
        return testing::AssertionSuccess();
    }

    Session cmd;
    std::optional<DWORD> sleeper;
    std::optional<ProcessWatch> grandchild;
};

TEST(Job, EndChildEndsCmdAndTheProgramItRunsAtOnce) {
    CmdRunningSleeper run("/c");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.grandchild->running());

    const auto begin = Clock::now();
    EXPECT_EQ(run.cmd->endChild(), 0) << run.cmd->getLastError();
    EXPECT_TRUE(run.grandchild->ended(2s)) << "the program that cmd runs was left running";
    EXPECT_LT(Clock::now() - begin, 2s);
    EXPECT_EQ(run.cmd->endingText(), " Proces został zakończony.");
}

// A stop lets the child and what it started outlive it: the job is closed, not ended.
TEST(Job, StopLeavesTheProgramThatCmdRunsRunning) {
    CmdRunningSleeper run("/c");
    ASSERT_TRUE(run.started());
    run.cmd->setProgress([](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_EQ(run.cmd->stop(), pipe_errors::outputDropped);
    EXPECT_TRUE(run.cmd->childLeftRunning());
    EXPECT_FALSE(run.grandchild->ended(300ms)) << "closing the job ended its processes";
    test_support::killProcess(*run.sleeper);
    EXPECT_TRUE(run.grandchild->ended());
}

// What cmd left running when it ended by itself is still the child's to end.
TEST(Job, EndChildEndsWhatTheChildLeftRunningWhenItEnded) {
    CmdRunningSleeper run("/c start /b");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(test_support::waitUntil([&] { return !run.cmd->reapChildUnlessRunning(); }));
    EXPECT_EQ(run.cmd->endingText(), " Proces zakończył działanie (kod 0).");
    ASSERT_TRUE(run.grandchild->running());
    EXPECT_TRUE(run.cmd->childGroupRuns()) << "cmd ended, what it left in its job runs on";

    EXPECT_EQ(run.cmd->endChild(), 0) << run.cmd->getLastError();
    EXPECT_TRUE(run.grandchild->ended(2s)) << "the program that cmd left behind runs on";
}

} // namespace
