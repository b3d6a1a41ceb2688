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

TEST(Job, EndChildEndsCmdAndTheProgramItRunsAtOnce) {
    Session cmd(commandInterpreter,
                "/c " + backslashed(helper("sleep")) + " " + sleepLongerThanAnyTest);
    ASSERT_EQ(cmd.startCode, 0) << cmd->getLastError();
    const std::optional<DWORD> sleeper = sleeperIn(Access::hGroup(*cmd));
    ASSERT_TRUE(sleeper.has_value()) << "cmd started no program";
    const ProcessWatch grandchild(*sleeper);
    ASSERT_TRUE(grandchild.running());

    const auto begin = Clock::now();
    EXPECT_EQ(cmd->endChild(), 0) << cmd->getLastError();
    EXPECT_TRUE(grandchild.ended(2s)) << "the program that cmd runs was left running";
    EXPECT_LT(Clock::now() - begin, 2s);
    EXPECT_EQ(cmd->endingText(), " Proces został zakończony.");
}

// A stop lets the child and what it started outlive it: the job is closed, not ended.
TEST(Job, StopLeavesTheProgramThatCmdRunsRunning) {
    Session cmd(commandInterpreter,
                "/c " + backslashed(helper("sleep")) + " " + sleepLongerThanAnyTest);
    ASSERT_EQ(cmd.startCode, 0) << cmd->getLastError();
    const std::optional<DWORD> sleeper = sleeperIn(Access::hGroup(*cmd));
    ASSERT_TRUE(sleeper.has_value()) << "cmd started no program";
    const ProcessWatch grandchild(*sleeper);
    cmd->setProgress([](std::uint64_t, std::uint64_t) { return false; });
    EXPECT_EQ(cmd->stop(), pipe_errors::outputDropped);
    EXPECT_TRUE(cmd->childLeftRunning());
    EXPECT_FALSE(grandchild.ended(300ms)) << "closing the job ended its processes";
    test_support::killProcess(*sleeper);
    EXPECT_TRUE(grandchild.ended());
}

// What cmd left running when it ended by itself is still the child's to end.
TEST(Job, EndChildEndsWhatTheChildLeftRunningWhenItEnded) {
    Session cmd(commandInterpreter,
                "/c start /b " + backslashed(helper("sleep")) + " " + sleepLongerThanAnyTest);
    ASSERT_EQ(cmd.startCode, 0) << cmd->getLastError();
    const std::optional<DWORD> sleeper = sleeperIn(Access::hGroup(*cmd));
    ASSERT_TRUE(sleeper.has_value()) << "cmd started no program";
    const ProcessWatch grandchild(*sleeper);
    ASSERT_TRUE(test_support::waitUntil([&] { return !cmd->reapChildUnlessRunning(); }));
    EXPECT_EQ(cmd->endingText(), " Proces zakończył działanie (kod 0).");
    ASSERT_TRUE(grandchild.running());
    EXPECT_TRUE(cmd->childGroupRuns()) << "cmd ended, what it left in its job runs on";

    EXPECT_EQ(cmd->endChild(), 0) << cmd->getLastError();
    EXPECT_TRUE(grandchild.ended(2s)) << "the program that cmd left behind runs on";
}

} // namespace
