// What a child leaves behind in its process group once it has ended itself: the group counts as
// running while any of it runs, and an interrupt or an end reaches it there.

#include "Exchange.h"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace exchange;

namespace {

// Kills what is left of a group when the test ends, whatever happened in between.
struct GroupKilledAtEnd {
    std::uint32_t group;
    ~GroupKilledAtEnd() { ::kill(-static_cast<pid_t>(group), SIGKILL); }
};

// Starts helper_leave_behind MODE and waits until the helper itself has ended and been reaped,
// leaving the process of MODE in its group.
void startAndLetTheChildEnd(Session& child) {
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(test_support::readUntilContains(*child, "left\n"));
    ASSERT_TRUE(test_support::waitUntil([&] { return !child->reapChildUnlessRunning(); }));
    ASSERT_EQ(child->endingText(), " Proces zakończył działanie (kod 0).");
}

TEST(ChildGroupRuns, FalseWithoutAChild) {
    pipeCtrl notStarted(helper("leave_behind"), "silent", collect);
    EXPECT_FALSE(notStarted.childGroupRuns());
    pipeCtrl failed("/nonexistent/program", "", collect);
    EXPECT_NE(failed.start(), 0);
    EXPECT_FALSE(failed.childGroupRuns());
}

TEST(ChildGroupRuns, TrueWhileTheChildRuns) {
    Session child(helper("sleep"), sleepLongerThanAnyTest + " quiet");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    child.killOnEnd = true;
    EXPECT_TRUE(child->childGroupRuns());
    test_support::killProcess(child.pid);
    EXPECT_TRUE(test_support::waitUntil([&] { return !child->childGroupRuns(); }));
}

struct LeftBehindCase {
    const char* name;
    const char* mode; // what the child leaves behind: see helper_leave_behind
    bool interrupt;   // ended by interruptChild, otherwise by endChild
};

void PrintTo(const LeftBehindCase& row, std::ostream* out) {
    *out << row.name;
}

const LeftBehindCase leftBehindCases[] = {
    {"WritingInterrupted", "writing", true},
    {"WritingEnded", "writing", false},
    {"HoldingThePipeInterrupted", "holding", true},
    {"HoldingThePipeEnded", "holding", false},
    // Holds no pipe: the end of the output tells nothing of it.
    {"HoldingNoPipeInterrupted", "silent", true},
    {"HoldingNoPipeEnded", "silent", false},
};

class LeftBehind : public testing::TestWithParam<LeftBehindCase> {};

TEST_P(LeftBehind, KeepsTheGroupRunningUntilItIsReached) {
    const LeftBehindCase& row = GetParam();
    const int descriptors = openDescriptorCount();
    Session child(helper("leave_behind"), row.mode);
    const GroupKilledAtEnd cleanup{child.pid};
    startAndLetTheChildEnd(child);

    EXPECT_TRUE(child->childGroupRuns()) << "the child ended, what it left runs on";
    if (row.interrupt) {
        EXPECT_EQ(child->interruptChild(), 0) << child->getLastError();
        EXPECT_TRUE(test_support::waitUntil([&] { return !child->childGroupRuns(); }))
            << "the interrupt did not reach the group";
        EXPECT_EQ(child->stop(), 0) << child->getLastError();
    } else {
        EXPECT_EQ(child->endChild(), 0) << child->getLastError();
        EXPECT_FALSE(child->childGroupRuns()) << "endChild left a process of the group running";
    }
    EXPECT_EQ(test_support::liveGroupMembers(child.pid), 0);
    EXPECT_EQ(child->interruptChild(), pipe_errors::interruptFailed);
    EXPECT_EQ(child->getLastError(), "Błąd przerywania procesu. Proces nie działa.");
    child.end();
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Controller, LeftBehind, testing::ValuesIn(leftBehindCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string withoutTicks(std::string text) {
    for (auto at = text.find("tick\n"); at != std::string::npos; at = text.find("tick\n", at)) {
        text.erase(at, 5);
    }
    return text;
}

std::string numbersUpTo(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += std::to_string(i) + '\n';
    }
    return text;
}

const std::string leftoversWrite = "Nie odebrano całego wyjścia procesu. Procesy pozostawione "
                                   "przez proces nadal piszą na jego wyjście.";

struct StopCase {
    const char* name;
    std::string program;
    std::string parameters;
    bool withProgress; // one that allows everything for 10 s, otherwise none
    int code;
    std::string message; // what getLastError begins with
    std::string output;  // what must come, the ticks of a writer left out
    bool ticksCome;      // some ticks of a writer left behind come too
};

void PrintTo(const StopCase& row, std::ostream* out) {
    *out << row.name;
}

const StopCase stopCases[] = {
    {"AWriterWithoutProgress", helper("leave_behind"), "writing", false, pipe_errors::outputDropped,
     leftoversWrite, "left\n", true},
    {"AWriterWithProgress", helper("leave_behind"), "writing", true, pipe_errors::outputDropped,
     leftoversWrite, "left\n", true},
    // The child's last answer is larger than the pipe: all of it comes, however the writer
    // interleaves its ticks.
    {"AWriterAndALongLastAnswer", "/bin/sh",
     "-c '" + helper("leave_behind") + " writing; seq 1 30000'", false, pipe_errors::outputDropped,
     leftoversWrite, "left\n" + numbersUpTo(30000), true},
    // What holds the pipe in silence ends nothing and loses nothing.
    {"ASilentHolder", helper("leave_behind"), "holding", false, 0, "", "left\n", false},
    {"ASilentHolderWithProgress", helper("leave_behind"), "holding", true, 0, "", "left\n", false},
};

class StopWithLeftBehind : public testing::TestWithParam<StopCase> {};

// Once the child has ended, its rest comes whole, and what it left behind is heard for the read
// delay; stop then ends, whatever the leftovers go on doing.
TEST_P(StopWithLeftBehind, EndsOnceTheReadDelayAfterTheChildIsOver) {
    const StopCase& row = GetParam();
    constexpr auto readDelay = 300ms;
    Session child(row.program, row.parameters, collect, SessionTiming{.readDelay = readDelay});
    const GroupKilledAtEnd cleanup{child.pid};
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(test_support::readUntilContains(*child, "left\n"));
    const auto begin = Clock::now();
    if (row.withProgress) {
        child->setProgress(
            [&](std::uint64_t, std::uint64_t) { return Clock::now() - begin < 10s; });
    }

    const int code = child->stop();
    const auto took = Clock::now() - begin;
    EXPECT_EQ(code, row.code) << child->getLastError();
    EXPECT_TRUE(child->getLastError().starts_with(row.message)) << child->getLastError();
    EXPECT_LT(took, readDelay + 1s);
    EXPECT_EQ(withoutTicks(captured().text).size(), row.output.size());
    EXPECT_TRUE(withoutTicks(captured().text) == row.output) << "the output differs";
    EXPECT_EQ(captured().text.find("tick\n") != std::string::npos, row.ticksCome);
}

INSTANTIATE_TEST_SUITE_P(Controller, StopWithLeftBehind, testing::ValuesIn(stopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A process of the group that has ended but that its parent does not reap still takes signals;
// it runs no more, so the group does not count as running. This process adopts what the child
// leaves behind and reaps it only at the end.
TEST(ChildGroupRuns, AnEndedProcessNotYetReapedDoesNotCount) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Session child(helper("leave_behind"), "ending");
    const GroupKilledAtEnd cleanup{child.pid};
    startAndLetTheChildEnd(child);
    const auto group = static_cast<pid_t>(child.pid);

    EXPECT_TRUE(test_support::waitUntil([&] { return !child->childGroupRuns(); }));
    EXPECT_EQ(::kill(-group, 0), 0) << "the ended process is no longer there to be counted";
    EXPECT_EQ(child->endChild(), 0) << child->getLastError();
    EXPECT_GT(::waitpid(-group, nullptr, WNOHANG), 0) << "no ended process of the group was left";
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

} // namespace
