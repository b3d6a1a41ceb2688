// stop: the child's last output reaches the capture function, all of it, and then nothing of the
// controller is left; a child that ignores the end of its input costs the read delay at most.

#include "Exchange.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

using namespace exchange;

namespace {

// std::regex, as GoogleTest's own on Windows knows no groups or repeats.
bool matches(const std::string& text, const char* pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Records 0 to count-1 of the numbered stream, last first.
std::string numberedRecordsBackwards(std::size_t count) {
    const std::string forwards = numberedBytes(count * NumberedStream::recordSize);
    std::string backwards;
    for (std::size_t record = count; record-- > 0;) {
        backwards +=
            forwards.substr(record * NumberedStream::recordSize, NumberedStream::recordSize);
    }
    return backwards;
}

struct LastOutputCase {
    const char* name;
    std::string program;
    std::string sent; // sent as a file before stop; nothing when empty
    std::string output;
};

void PrintTo(const LastOutputCase& row, std::ostream* out) {
    *out << row.name;
}

const LastOutputCase lastOutputCases[] = {
    // A sort writes nothing before the end of its input, then 32 000 bytes at once.
    {"SortAnswersTheEndOfItsInput", helper("sort_lines"), numberedRecordsBackwards(2000),
     numberedBytes(2000 * NumberedStream::recordSize)},
    // Most of the echo was kept while the file went in; the rest is in the pipe or still on its
    // way out of the child.
    {"KeptOutputFirstThenThePipe", helper("copy_input"), numberedBytes(1 << 20),
     numberedBytes(1 << 20)},
    {"NulBytesAreLeftOut", helper("nul_inside"), "", "beforeafter\n"},
};

class LastOutput : public testing::TestWithParam<LastOutputCase> {};

TEST_P(LastOutput, ReachesTheCaptureFunctionWholeAndInOrder) {
    const LastOutputCase& row = GetParam();
    TempDir folder;
    const std::string input = folder.write("input", row.sent);
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    Session child(row.program, "", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    // The child ends long before: stop must not wait for the delay then.
    if (!row.sent.empty()) {
        ASSERT_EQ(child->sendFile(input), 0) << child->getLastError();
    }

    const auto begin = Clock::now();
    EXPECT_EQ(child->stop(), 0);
    EXPECT_LT(Clock::now() - begin, 5s) << "stop did not end with the output";

    const std::string& text = captured().text;
    EXPECT_EQ(text.size(), row.output.size());
    EXPECT_TRUE(text == row.output) << "the output differs";
    const std::vector<std::size_t>& sizes = captured().chunkSizes;
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), pipeCtrl::chunkSize);
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
}

INSTANTIATE_TEST_SUITE_P(Stop, LastOutput, testing::ValuesIn(lastOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ends a child when the test ends, whatever happened in between; only while it runs, so that
// no other process that has got its number meanwhile is hit.
struct KillAtEnd {
    std::uint32_t pid;
    ProcessWatch watch{pid};
    ~KillAtEnd() {
        if (watch.running()) {
            test_support::killProcess(pid);
            watch.reaped();
        }
    }
};

TEST(Stop, AChildThatIgnoresTheEndOfItsInputCostsTheReadDelayAndKeepsRunning) {
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    auto ctrl = std::make_unique<pipeCtrl>(helper("sleep"), sleepLongerThanAnyTest, collect,
                                           withReadDelay(300ms));
    ASSERT_EQ(ctrl->start(), 0) << ctrl->getLastError();
    const KillAtEnd sleeper{ctrl->processId()};

    const auto begin = Clock::now();
    EXPECT_EQ(ctrl->stop(), 0);
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, 300ms) << "stop did not wait for the child's output";
    EXPECT_LT(took, 300ms + 2s);
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
    EXPECT_FALSE(ctrl->reapChildUnlessRunning())
        << "the controller still watches a child it gave up";
    ctrl.reset();
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif

    EXPECT_TRUE(sleeper.watch.running()) << "the child was ended";
    EXPECT_TRUE(pipeCtrl::reapOrphans()) << "the running child is not among the orphans";
    test_support::killProcess(sleeper.pid);
    ASSERT_TRUE(test_support::waitUntil([&] { return !pipeCtrl::reapOrphans(); }));
#ifndef _WIN32
    EXPECT_TRUE(sleeper.watch.gone()) << "a zombie is left"; // Windows keeps none
#endif
}

// The window takes its time over each chunk. Handing over what was kept while a file went in is
// not the child's time: the read delay for its last words starts after that.
void slowCollect(const char* chunk) {
    collect(chunk);
    std::this_thread::sleep_for(2ms);
}

// The child echoes a file, then answers the end of its input with more than the pipe holds.
TEST(Stop, ASlowCaptureFunctionLosesNothingOfAnEchoAndWhatFollowsIt) {
    const std::string file = numberedBytes(1 << 20);
    const std::string answer(256 << 10, 'a');
    TempDir folder;
    const std::string input = folder.write("input", file);
    const std::string tail = folder.write("tail", answer);
    Session child(helper("copy_input"), tail, slowCollect, SessionTiming{.readDelay = 300ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(child->sendFile(input), 0) << child->getLastError();
    ASSERT_GT(child->outputNotHandedOver() * 2ms / pipeCtrl::chunkSize, 300ms)
        << "too little kept for the handing over to outlast the delay";

    EXPECT_EQ(child->stop(), 0);
    EXPECT_EQ(captured().text.size(), file.size() + answer.size());
    EXPECT_TRUE(captured().text == file + answer) << "the output differs";
}

// Like yes, the child fills any pipe at once. Its 4 MiB take far less than the read delay, also
// through Windows' small pipes on a busy machine, so only the progress function can end the
// handing over, and stop says that it was cut.
TEST(Stop, TheProgressFunctionCanEndTheHandingOverOfAnEndlessWriter) {
    Session child(helper("endless_lines"), "4096", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    std::vector<std::uint64_t> totals;
    std::uint64_t lastSent = 0;
    child->setProgress([&](std::uint64_t sent, std::uint64_t total) {
        totals.push_back(total);
        lastSent = sent;
        return sent < (4u << 20);
    });

    EXPECT_EQ(child->stop(), pipe_errors::outputDropped);
    EXPECT_TRUE(matches(child->getLastError(),
                        "Nie odebrano całego wyjścia procesu\\.( Pominięto [0-9 ]+ bajtów "
                        "wyjścia\\.)?"))
        << child->getLastError();
    ASSERT_FALSE(totals.empty());
    EXPECT_EQ(std::count(totals.begin(), totals.end(), 0u), std::ssize(totals));
    EXPECT_GE(lastSent, 4u << 20);
    EXPECT_EQ(captured().text.size(), lastSent);
    EXPECT_EQ(captured().text.find_first_not_of("y\n"), std::string::npos);
}

// Without a progress function a child that never stops writing is never silent: the cap on what
// one stop hands over ends it, and stop says so. What came is whole lines, in order.
TEST(Stop, AChildThatNeverStopsWritingIsCutAtTheCap) {
    constexpr std::size_t cap = 1 << 20;
    Session child(helper("endless_lines"), "64", collect,
                  SessionTiming{.readDelay = 300ms, .keptOutput = cap});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    EXPECT_EQ(child->stop(), pipe_errors::outputDropped);
    // The count of what was left is there when the pipe held any at the cut; the child may not
    // have refilled it yet.
    EXPECT_TRUE(matches(child->getLastError(),
                        "Nie odebrano całego wyjścia procesu\\.( Pominięto [1-9][0-9]{0,2}"
                        "( [0-9]{3})* bajtów wyjścia\\.)?"))
        << child->getLastError();
    const std::string& text = captured().text;
    EXPECT_GE(text.size(), cap);
    EXPECT_LT(text.size(), cap + pipeCtrl::chunkSize);
    EXPECT_EQ(text.find_first_not_of("y\n"), std::string::npos);
    EXPECT_EQ(text.find("yy"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

// Output that the pipe holds already has been written: it goes even with no delay at all.
TEST(Stop, HandsOverWhatThePipeHoldsEvenWithoutDelay) {
    const std::string expected = numberedBytes(60000);
    Session child(helper("numbered_lines"), std::to_string(expected.size()));
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(waitForOutput(*child, static_cast<int>(expected.size())));
    ASSERT_EQ(child->getReadDelay(), 0ms);

    EXPECT_EQ(child->stop(), 0);
    EXPECT_TRUE(captured().text == expected) << captured().text.size() << " bytes came";
}

// Without a capture function the output is discarded, but everything is released all the same.
TEST(Stop, WithoutCaptureFunctionFailsAndStillReleasesEverything) {
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    Session child(helper("copy_input"), "", nullptr);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const ProcessWatch watch(child.pid);
    ASSERT_EQ(child->sendLine("lost"), 0);

    EXPECT_EQ(child->stop(), -5);
    EXPECT_EQ(child->getLastError(), "Niezdefiniowany wskaźiik funkcji przechwytującej.");
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
    EXPECT_TRUE(watch.reaped()) << "the child did not see the end of its input";
}

// After stop the destructor must close nothing: the numbers the controller had are soon taken
// by other handles, which a second close would take away. Without a child, stop only
// releases, at once and without calling the capture function.
TEST(Stop, LeavesNothingForTheDestructorToCloseAgain) {
    for (const std::string& program : {helper("copy_input"), std::string("/nonexistent/program")}) {
        SCOPED_TRACE(program);
        captured() = {};
        auto ctrl = std::make_unique<pipeCtrl>(program, "", collect);
        const int started = ctrl->start();
        const auto begin = Clock::now();
        EXPECT_EQ(ctrl->stop(), 0);
        if (started != 0) {
            EXPECT_LT(Clock::now() - begin, pipeCtrl::defaultReadDelay);
            EXPECT_TRUE(captured().chunkSizes.empty());
        }

        platform::PipeEnd ends[4][2];
        for (auto& pair : ends) {
            ASSERT_TRUE(platform::PipeEnd::create(pair[0], pair[1]));
        }
        ctrl.reset();
        for (auto& pair : ends) {
            for (platform::PipeEnd& end : pair) {
                // Changing a flag fails for a handle that is not open.
                EXPECT_TRUE(platform::makeNotInheritable(end.native()))
                    << "handle " << end.native() << " was closed";
            }
        }
    }
}

} // namespace
