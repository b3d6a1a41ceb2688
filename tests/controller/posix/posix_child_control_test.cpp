// Interrupting and ending a child on POSIX, where they reach the child's whole process group, and
// stop against real filters: sort thinking over millions of numbers, a shell answering slowly.

#include "Exchange.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace exchange;

namespace {

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// True while any process is left in the group `group`, an ended one that nobody has reaped yet
// among them.
bool groupRemains(std::uint32_t group) {
    return ::kill(-static_cast<pid_t>(group), 0) == 0 || errno == EPERM;
}

// Kills what is left of a group when the test ends, whatever happened in between.
struct GroupKilledAtEnd {
    std::uint32_t group;
    ~GroupKilledAtEnd() {
        if (group != 0 && groupRemains(group)) {
            ::kill(-static_cast<pid_t>(group), SIGKILL);
        }
    }
};

// A shell waiting for its command: SIGINT to the group ends both, as Ctrl+C in a terminal does;
// were only the shell signalled, its sleep would stay.
TEST(InterruptChild, ReachesTheWholeGroup) {
    Session child("/bin/sh", "-c 'sleep 100; sleep 100'");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const GroupKilledAtEnd cleanup{child.pid};
    // Both processes are there, the sleep already running, before the signal goes: a shell's
    // copy that has not become the sleep yet would take the signal for the shell.
    ASSERT_TRUE(test_support::waitUntil([&] {
        const std::string children =
            test_support::fileContent("/proc/" + std::to_string(child.pid) + "/task/" +
                                      std::to_string(child.pid) + "/children");
        return !children.empty() &&
               test_support::fileContent("/proc/" + std::to_string(std::stoi(children)) +
                                         "/comm") == "sleep\n";
    }));

    EXPECT_EQ(child->interruptChild(), 0) << child->getLastError();
    ASSERT_TRUE(test_support::waitUntil([&] { return !child->reapChildUnlessRunning(); }));
    EXPECT_EQ(child->endingText(), " Proces zakończony sygnałem 2 (SIGINT).");
    EXPECT_TRUE(test_support::waitUntil([&] {
        return test_support::liveGroupMembers(child.pid) == 0;
    })) << "the shell's sleep was not interrupted";
    EXPECT_EQ(child->interruptChild(), pipe_errors::interruptFailed);
    EXPECT_EQ(child->getLastError(), "Błąd przerywania procesu. Proces nie działa.");
}

struct EndCase {
    const char* name;
    std::string script;
    std::string output;              // all the output that must come
    std::string ending;              // how the child ended
    std::chrono::milliseconds least; // endChild takes at least this long
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

// More than a pipe holds: a goodbye that would block the child if nobody took it.
std::string numbersUpTo(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += std::to_string(i) + '\n';
    }
    return text;
}

const EndCase endCases[] = {
    // The shell ends at once; its sleep holds the output pipe open and would keep the window
    // waiting for the end of the output.
    {"AGrandchildHoldingThePipes", "-c 'sleep 100 & echo hi'", "hi\n",
     " Proces zakończył działanie (kod 0).", 0ms},
    {"AChildThatIgnoresSigtermIsKilled", "-c 'trap \"\" TERM; echo ready; sleep 100'", "ready\n",
     " Proces zakończony sygnałem 9 (SIGKILL).", pipeCtrl::endingGrace},
    {"AGoodbyeLargerThanThePipe",
     "-c 'trap \"seq 1 100000; exit 3\" TERM; echo ready; while :; do :; done'",
     "ready\n" + numbersUpTo(100000), " Proces zakończył działanie (kod 3).", 0ms},
};

class EndChild : public testing::TestWithParam<EndCase> {};

// Nothing of the group is left afterwards, every byte it wrote came, and the controller has let
// go of everything.
TEST_P(EndChild, LeavesNothingOfTheGroupAndLosesNoOutput) {
    const EndCase& row = GetParam();
    const int descriptors = openDescriptorCount();
    Session child("/bin/sh", row.script, collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const GroupKilledAtEnd cleanup{child.pid};
    ASSERT_TRUE(
        waitForOutput(*child, static_cast<int>(std::min<std::size_t>(3, row.output.size()))));

    const auto begin = Clock::now();
    EXPECT_EQ(child->endChild(), 0) << child->getLastError();
    const auto took = since(begin);
    EXPECT_GE(took, row.least);
    EXPECT_LT(took, row.least + 1500ms);
    // A killed process closes its files, and so ends the output, a moment before it is gone
    // from the process table: what is still there is given that moment, far less than the
    // lifetime of the sleeps that a group left running would show.
    EXPECT_TRUE(
        test_support::waitUntil([&] { return test_support::liveGroupMembers(child.pid) == 0; }, 5s))
        << "a process of the group still runs";
    EXPECT_FALSE(child->childLeftRunning());
    EXPECT_EQ(child->endingText(), row.ending);
    EXPECT_EQ(captured().text.size(), row.output.size());
    EXPECT_TRUE(captured().text == row.output) << "the output differs";
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Controller, EndChild, testing::ValuesIn(endCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a progress function only the child's silence ends stop: a child that answers slowly,
// each line well within the read delay, is heard to its end, however long that takes in all.
TEST(Stop, OnlyTheChildsSilenceCounts) {
    Session child("/bin/sh",
                  "-c 'cat >/dev/null; i=0; while [ $i -lt 15 ]; do echo line$i; sleep 0.1; "
                  "i=$((i+1)); done'",
                  collect, SessionTiming{.readDelay = 400ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->stop(), 0) << child->getLastError();
    EXPECT_GE(since(begin), 1400ms);
    std::string expected;
    for (int i = 0; i < 15; ++i) {
        expected += "line" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(captured().text, expected);
}

// A progress function that takes 20 ms each time it is called: the window's, painting a large
// view.
bool slowProgress(std::uint64_t, std::uint64_t) {
    std::this_thread::sleep_for(20ms);
    return true;
}

// sort takes 3,000,000 numbers, thinks, and answers with 22.9 MB at once; stop hands over all of
// it, however slow the progress function.
TEST(Stop, SortOfThreeMillionNumbersArrivesWhole) {
    constexpr int count = 3'000'000;
    std::vector<int> numbers(count);
    for (int i = 0; i < count; ++i) {
        numbers[static_cast<std::size_t>(i)] = i + 1;
    }
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(20261222));
    std::string input;
    std::string sorted;
    for (const int number : numbers) {
        input += std::to_string(number) + '\n';
    }
    for (int i = 1; i <= count; ++i) {
        sorted += std::to_string(i) + '\n';
    }
    TempDir folder;
    const std::string file = folder.write("numbers", input);
    Session child("/usr/bin/sort", "-n", collect, SessionTiming{.readDelay = 500ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    child->setProgress(slowProgress);

    const auto sendBegin = Clock::now();
    ASSERT_EQ(child->sendFile(file), 0) << child->getLastError();
    const auto sent = since(sendBegin);
    const auto stopBegin = Clock::now();
    EXPECT_EQ(child->stop(), 0) << child->getLastError();
    const auto stopped = since(stopBegin);

    EXPECT_EQ(captured().text.size(), sorted.size());
    EXPECT_TRUE(captured().text == sorted) << "the sorted answer differs";
    std::cout << "sort -n of " << input.size() << " bytes: sent in " << sent.count()
              << " ms, answer handed over in " << stopped.count() << " ms\n";
}

// The window's capture function takes its time over each chunk too.
void slowCollect(const char* chunk) {
    collect(chunk);
    std::this_thread::sleep_for(1ms);
}

std::string numbersFromOne(int last) {
    std::string text;
    for (int i = 1; i <= last; ++i) {
        text += std::to_string(i) + '\n';
    }
    return text;
}

struct LongAnswerCase {
    const char* name;
    std::string script; // answers once its input has ended
    std::string answer;
    bool withProgress; // a progress function of 20 ms a call, otherwise none
};

void PrintTo(const LongAnswerCase& row, std::ostream* out) {
    *out << row.name;
}

const LongAnswerCase longAnswerCases[] = {
    {"NumbersWithProgress", "-c 'cat >/dev/null; seq 1 1000000'", numbersFromOne(1000000), true},
    {"NumbersWithoutProgress", "-c 'cat >/dev/null; seq 1 1000000'", numbersFromOne(1000000),
     false},
    {"LineWithoutLineFeedWithProgress",
     "-c 'cat >/dev/null; head -c 2000000 /dev/zero | tr \"\\\\0\" x'", std::string(2000000, 'x'),
     true},
    {"LineWithoutLineFeedWithoutProgress",
     "-c 'cat >/dev/null; head -c 2000000 /dev/zero | tr \"\\\\0\" x'", std::string(2000000, 'x'),
     false},
};

class LongAnswer : public testing::TestWithParam<LongAnswerCase> {};

// A slow view costs the handing over time, never output: the capture function takes 1 ms a
// chunk, the progress function 20 ms a call, and the answer, far longer than the read delay to
// hand over, still arrives whole.
TEST_P(LongAnswer, ArrivesWholeHoweverSlowTheWindow) {
    const LongAnswerCase& row = GetParam();
    Session child("/bin/sh", row.script, slowCollect, SessionTiming{.readDelay = 300ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    if (row.withProgress) {
        child->setProgress(slowProgress);
    }

    const auto begin = Clock::now();
    EXPECT_EQ(child->stop(), 0) << child->getLastError();
    EXPECT_GT(since(begin), 300ms) << "too short to tell the window's time from the child's";
    EXPECT_EQ(captured().text.size(), row.answer.size());
    EXPECT_TRUE(captured().text == row.answer) << "the answer differs";
}

INSTANTIATE_TEST_SUITE_P(Stop, LongAnswer, testing::ValuesIn(longAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
