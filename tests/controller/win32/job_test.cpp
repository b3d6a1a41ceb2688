// The child's job on Windows: "Zakończ proces" ends cmd.exe and the program it runs together,
// and a child ended that way says so rather than giving an exit code of its own.

#include "Exchange.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string_view>
#include <tlhelp32.h>
#include <windows.h>

using namespace exchange;

namespace {

// A Windows path for cmd.exe, which takes a leading '/' for a switch.
std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The process id of helper_sleep in the child's job, once it has appeared within 10 s. The name
// counts: Wine's cmd has a console host, and runs "start" as a program of its own.
std::optional<DWORD> sleeperIn(HANDLE job) {
    std::optional<DWORD> found;
    test_support::waitUntil([&] {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[63];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 64;
        if (::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids,
                                        nullptr) == 0) {
            return false;
        }
        const std::span<const ULONG_PTR> members(ids.list.ProcessIdList,
                                                 ids.list.NumberOfProcessIdsInList);
        const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
             more = ::Process32NextW(snapshot, &entry)) {
            if (std::wstring_view(entry.szExeFile) == L"helper_sleep.exe" &&
                std::find(members.begin(), members.end(), entry.th32ProcessID) != members.end()) {
                found = entry.th32ProcessID;
            }
        }
        ::CloseHandle(snapshot);
        return found.has_value();
    });
    return found;
}

const char* const commandInterpreter = "C:\\Windows\\System32\\cmd.exe";

// cmd.exe running helper_sleep, through `how`: "/c" waits for it, "/c start /b" leaves it behind;
// and the helper_sleep that it started, watched once it has appeared in the child's job.
struct CmdRunningSleeper {
    explicit CmdRunningSleeper(const std::string& how)
        : cmd(commandInterpreter,
              how + " " + backslashed(helper("sleep")) + " " + sleepLongerThanAnyTest) {
        if (cmd.startCode == 0) {
            sleeper = sleeperIn(Access::hGroup(*cmd));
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
