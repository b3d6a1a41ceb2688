// What a session asks of the child besides lines and files: sends refused without a child, the
// input ended on its own, output taken as it comes, the child's state, ending it, and a stop that
// waits for a filter which thinks before it answers.

#include "Exchange.h"

#include <gtest/gtest.h>
#include <set>

using namespace exchange;

namespace {

const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

struct FailedStartCase {
    const char* name;
    bool programExists; // a file that is no program, otherwise a path that names nothing
    int startCode;
};

void PrintTo(const FailedStartCase& row, std::ostream* out) {
    *out << row.name;
}

class FailedStart : public testing::TestWithParam<FailedStartCase> {};

// Both pipes exist, but no child reads them: every send says so at once and puts nothing into the
// pipe, where it would wait for a reader that never comes. Nothing runs to interrupt or end.
TEST_P(FailedStart, SendsGiveMinus14AtOnceAndNothingReachesThePipe) {
    const FailedStartCase& row = GetParam();
    TempDir folder;
    const std::string program = row.programExists ? folder.write("not-a-program", "text\n")
                                                  : folder.file("missing-program");
    const std::string file = folder.numberedFile("file", 1 << 20);
    const std::set<platform::Handle> heldBefore = test_support::heldHandles();
    Session noChild(program, "");
    ASSERT_EQ(noChild.startCode, row.startCode) << noChild->getLastError();
    ASSERT_EQ(noChild.pid, 0u);
    const std::string notStarted = writeFailed + " Proces nie został uruchomiony.";

    const auto begin = Clock::now();
    EXPECT_EQ(noChild->sendLine("dir"), -14);
    EXPECT_EQ(noChild->getLastError(), notStarted);
    EXPECT_EQ(noChild->sendLine(std::string(100000, 'x')), -14);
    EXPECT_EQ(noChild->getLastError(), notStarted);
    EXPECT_EQ(noChild->sendFile(file), -14);
    EXPECT_EQ(noChild->getLastError(), notStarted);
    EXPECT_LT(since(begin), 500ms) << "a send waited for a child that does not exist";
    // The controller's pipes, among the handles that this process holds: each end that tells what
    // its pipe holds (on Windows a read end) tells of nothing.
    std::size_t pipeEnds = 0;
    for (const platform::Handle handle : test_support::heldHandles()) {
        if (!heldBefore.contains(handle) && bytesInPipe(handle) >= 0) {
            ++pipeEnds;
            EXPECT_EQ(bytesInPipe(handle), 0) << "bytes went into a pipe that no child reads";
        }
    }
    EXPECT_GT(pipeEnds, 0u);
    EXPECT_FALSE(heldForTransfer(file));
    // The checks of the name come first, as for any send.
    EXPECT_EQ(noChild->sendFile(""), -12);
    // A read finds nothing, and hands over the empty chunk.
    EXPECT_EQ(noChild->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});

    EXPECT_FALSE(noChild->inputOpen());
    EXPECT_FALSE(noChild->outputOpen());
    EXPECT_EQ(noChild->processId(), 0u);
    EXPECT_FALSE(noChild->reapChildUnlessRunning());
    EXPECT_EQ(noChild->interruptChild(), pipe_errors::interruptFailed);
    EXPECT_EQ(noChild->getLastError(), "Błąd przerywania procesu. Proces nie działa.");
    EXPECT_EQ(noChild->endChild(), 0);
    EXPECT_FALSE(noChild->childLeftRunning());
}

INSTANTIATE_TEST_SUITE_P(Controller, FailedStart,
                         testing::Values(FailedStartCase{"ExecutableNotFound", false, -2},
                                         FailedStartCase{"ProcessNotCreated", true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The child reads its input to the end, then writes a file's content. Closing its input lets it
// answer while the controller still reads; a send afterwards is refused, and stop only collects.
TEST(CloseInput, EndsTheInputAndTheOutputStillComes) {
    TempDir folder;
    const std::string tail = folder.write("tail", "after-eof\n");
    Session child(helper("copy_input"), tail, collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(child->sendLine("x"), 0) << child->getLastError();
    EXPECT_TRUE(child->inputOpen());

    EXPECT_EQ(child->closeInput(), 0) << child->getLastError();
    EXPECT_FALSE(child->inputOpen());
    EXPECT_TRUE(child->outputOpen());
    ASSERT_TRUE(test_support::readUntilContains(*child, "after-eof\n"));
    EXPECT_EQ(captured().text, "x\nafter-eof\n");

    const std::string closed = writeFailed + " Wejście procesu zostało zamknięte.";
    EXPECT_EQ(child->sendLine("too late"), -14);
    EXPECT_EQ(child->getLastError(), closed);
    EXPECT_EQ(child->sendFile(tail), -14);
    EXPECT_EQ(child->getLastError(), closed);
    EXPECT_EQ(child->closeInput(), 0) << "a second close is no failure";

    ASSERT_TRUE(test_support::waitUntil([&] { return !child->reapChildUnlessRunning(); }));
    EXPECT_EQ(child->endingText(), " Proces zakończył działanie (kod 0).");
    const auto begin = Clock::now();
    EXPECT_EQ(child->stop(), 0);
    EXPECT_LT(since(begin), 2s) << "stop waited for a child that had ended";
    EXPECT_FALSE(child->childLeftRunning());
    EXPECT_EQ(captured().text, "x\nafter-eof\n");
}

// Output as it comes: no read delay, at most one chunk per call, kept output first and then the
// pipe, in order; nothing at all when nothing is there.
TEST(ReadAvailable, HandsOverWhatIsThereWithoutTheDelay) {
    TempDir folder;
    const std::string content = numberedBytes(1 << 20);
    const std::string file = folder.write("file", content);
    Session echo(helper("copy_input"), "", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();
    ASSERT_EQ(echo->sendFile(file), 0) << echo->getLastError();
    ASSERT_GT(echo->outputNotHandedOver(), 0u) << "nothing is there to hand over";

    const auto begin = Clock::now();
    ASSERT_TRUE(test_support::waitUntil([&] {
        EXPECT_EQ(echo->readAvailable(), 0);
        return captured().text.size() >= content.size();
    }));
    EXPECT_LT(since(begin), 5s) << "the reads waited for the delay";
    EXPECT_TRUE(captured().text == content) << "the output differs from the file";
    for (const std::size_t size : captured().chunkSizes) {
        ASSERT_GT(size, 0u) << "the capture function was called with nothing";
        ASSERT_LE(size, pipeCtrl::chunkSize);
    }

    const std::size_t calls = captured().chunkSizes.size();
    EXPECT_EQ(echo->readAvailable(), 0);
    EXPECT_EQ(captured().chunkSizes.size(), calls);
}

// Without a capture function it takes nothing: the output stays for a later read.
TEST(ReadAvailable, WithoutCaptureFunctionFailsAndTakesNothing) {
    Session child(helper("numbered_lines"), "100", nullptr);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(waitForOutput(*child, 100));

    EXPECT_EQ(child->readAvailable(), -5);
    EXPECT_EQ(child->getLastError(), "Niezdefiniowany wskaźiik funkcji przechwytującej.");
    EXPECT_EQ(child->outputNotHandedOver(), 100u);
    EXPECT_EQ(child->outputHandedOver(), 0u);
}

// What a window asks of the controller before, during and after a child.
TEST(ChildState, IsToldBeforeDuringAndAfterTheChild) {
    pipeCtrl ctrl(helper("copy_input"), "", collect, withReadDelay(10s));
    EXPECT_EQ(ctrl.processId(), 0u);
    EXPECT_FALSE(ctrl.inputOpen());
    EXPECT_FALSE(ctrl.outputOpen());
    EXPECT_EQ(ctrl.outputHandle(), platform::noHandle);
    EXPECT_EQ(ctrl.endingText(), "");

    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const std::uint32_t pid = ctrl.processId();
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(ctrl.processId(), pid);
    EXPECT_TRUE(ctrl.inputOpen());
    EXPECT_TRUE(ctrl.outputOpen());
    EXPECT_NE(ctrl.outputHandle(), platform::noHandle);
    // What a watcher waits on tells of output as it comes.
    ASSERT_EQ(ctrl.sendLine("ping"), 0) << ctrl.getLastError();
    EXPECT_TRUE(becomesReady(ctrl.outputHandle()));
    EXPECT_TRUE(ctrl.reapChildUnlessRunning());
    EXPECT_EQ(ctrl.endingText(), "") << "the child has not ended";

    EXPECT_EQ(ctrl.stop(), 0);
    EXPECT_EQ(ctrl.processId(), pid);
    EXPECT_FALSE(ctrl.inputOpen());
    EXPECT_FALSE(ctrl.outputOpen());
    EXPECT_EQ(ctrl.outputHandle(), platform::noHandle);
    EXPECT_FALSE(ctrl.reapChildUnlessRunning());
    EXPECT_FALSE(ctrl.childLeftRunning()) << "a child that ends at the end of its input";
    EXPECT_EQ(ctrl.endingText(), " Proces zakończył działanie (kod 0).");
    EXPECT_EQ(ctrl.interruptChild(), pipe_errors::interruptFailed);
}

// A child that ignores the end of its input is released while it runs, and stop says so.
TEST(ChildState, AChildReleasedWhileItRunsIsToldAsLeftRunning) {
    auto ctrl = std::make_unique<pipeCtrl>(helper("sleep"), sleepLongerThanAnyTest, collect,
                                           withReadDelay(100ms));
    ASSERT_EQ(ctrl->start(), 0) << ctrl->getLastError();
    const ProcessWatch watch(ctrl->processId());

    EXPECT_EQ(ctrl->stop(), 0);
    EXPECT_TRUE(ctrl->childLeftRunning());
    EXPECT_TRUE(watch.running());
    test_support::killProcess(ctrl->processId());
    EXPECT_TRUE(watch.reaped());
}

// endChild ends a child that would not end by itself, and releases everything.
TEST(EndChild, EndsAChildThatIgnoresItsInput) {
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    auto ctrl = std::make_unique<pipeCtrl>(helper("sleep"), sleepLongerThanAnyTest, collect,
                                           withReadDelay(10s));
    ASSERT_EQ(ctrl->start(), 0) << ctrl->getLastError();
    const ProcessWatch watch(ctrl->processId());

    const auto begin = Clock::now();
    EXPECT_EQ(ctrl->endChild(), 0) << ctrl->getLastError();
    EXPECT_LT(since(begin), pipeCtrl::endingGrace) << "the child did not end at the first request";
    EXPECT_FALSE(ctrl->childLeftRunning());
    EXPECT_TRUE(watch.gone()) << "the child is still there";
#ifdef _WIN32
    EXPECT_EQ(ctrl->endingText(), " Proces został zakończony.");
#else
    EXPECT_EQ(ctrl->endingText(), " Proces zakończony sygnałem 15 (SIGTERM).");
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
    EXPECT_EQ(ctrl->endChild(), 0) << "a second end finds nothing to do";
}

// Like an interpreter at its prompt, the child answers Ctrl+C and goes on reading. On Windows the
// test program first gives up its console, as the window program has none: the child then has
// a console of its own, which the interrupt borrows.
TEST(InterruptChild, ReachesTheChildWhichGoesOn) {
#ifdef _WIN32
    ::FreeConsole();
#endif
    Session child(helper("interruptible"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(test_support::readUntilContains(*child, "ready\n"));

    EXPECT_EQ(child->interruptChild(), 0) << child->getLastError();
    ASSERT_TRUE(test_support::readUntilContains(*child, "interrupted\n"));
    ASSERT_EQ(child->sendLine("still here"), 0) << child->getLastError();
    ASSERT_TRUE(test_support::readUntilContains(*child, "still here\n"));
    EXPECT_EQ(captured().text, "ready\ninterrupted\nstill here\n");
    EXPECT_TRUE(child->reapChildUnlessRunning());
}

// A stop cancelled while the child still runs leaves it running; endChild afterwards still
// reaches it, as "Zakończ proces" does once the wait for the output has been given up.
TEST(EndChild, EndsAChildThatAStopLeftRunning) {
    Session child(helper("sleep"), sleepLongerThanAnyTest);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const ProcessWatch watch(child.pid);
    child->setProgress([](std::uint64_t, std::uint64_t) { return false; });
    ASSERT_EQ(child->stop(), pipe_errors::outputDropped);
    ASSERT_TRUE(child->childLeftRunning());
    ASSERT_TRUE(watch.running());
    child->setProgress(nullptr);

    const auto begin = Clock::now();
    EXPECT_EQ(child->endChild(), 0) << child->getLastError();
    EXPECT_LT(since(begin), pipeCtrl::endingGrace) << "the child did not end at the first request";
    EXPECT_TRUE(watch.reaped()) << "the child still runs, or nobody reaped it";
}

struct LateAnswerCase {
    const char* name;
    std::string program;
    std::string parameters;
    std::chrono::milliseconds thinking;
    std::chrono::milliseconds cancelAfter; // 0: the progress function lets stop wait
};

void PrintTo(const LateAnswerCase& row, std::ostream* out) {
    *out << row.name;
}

const LateAnswerCase lateAnswerCases[] = {
    {"TwoSeconds", helper("late_answer"), "2000", 2s, 0ms},
    {"FiveSeconds", helper("late_answer"), "5000", 5s, 0ms},
    {"CancelledAfterOneSecond", helper("late_answer"), "2000", 2s, 1s},
#ifndef _WIN32
    {"ShellTwoSeconds", "/bin/sh", "-c 'cat >/dev/null; sleep 2; echo late-answer'", 2s, 0ms},
    {"ShellFiveSeconds", "/bin/sh", "-c 'cat >/dev/null; sleep 5; echo late-answer'", 5s, 0ms},
    {"ShellCancelledAfterOneSecond", "/bin/sh", "-c 'cat >/dev/null; sleep 2; echo late-answer'",
     2s, 1s},
#endif
};

class LateAnswer : public testing::TestWithParam<LateAnswerCase> {};

// A filter reads its whole input and says nothing while it works. With a progress function that
// lets it wait, stop waits for the answer however long the silence; one that cancels ends the
// wait with -16, and the child goes on until its own end.
TEST_P(LateAnswer, StopWaitsForItAsLongAsTheProgressFunctionAllows) {
    const LateAnswerCase& row = GetParam();
    Session child(row.program, row.parameters, collect, SessionTiming{.readDelay = 300ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const ProcessWatch watch(child.pid);
    ASSERT_EQ(child->sendLine("question"), 0) << child->getLastError();
    const auto begin = Clock::now();
    std::uint64_t calls = 0;
    child->setProgress([&](std::uint64_t, std::uint64_t total) {
        EXPECT_EQ(total, 0u);
        ++calls;
        return row.cancelAfter == 0ms || Clock::now() - begin < row.cancelAfter;
    });

    const int result = child->stop();
    const auto took = since(begin);
    if (row.cancelAfter == 0ms) {
        EXPECT_EQ(result, 0) << child->getLastError();
        EXPECT_EQ(captured().text, "late-answer\n");
        EXPECT_GE(took, row.thinking - 100ms);
        EXPECT_LT(took, row.thinking + 3s);
        EXPECT_FALSE(child->childLeftRunning());
    } else {
        EXPECT_EQ(result, pipe_errors::outputDropped);
        EXPECT_EQ(child->getLastError(), "Nie odebrano całego wyjścia procesu.");
        EXPECT_GE(took, row.cancelAfter);
        EXPECT_LT(took, row.thinking);
        EXPECT_EQ(captured().text, "");
        EXPECT_TRUE(child->childLeftRunning());
        EXPECT_TRUE(watch.running()) << "the child was ended";
        EXPECT_TRUE(watch.reaped(row.thinking + 5s)) << "the child did not end by itself";
    }
    // Called regularly while the child thought: about every 50 ms.
    EXPECT_GT(calls, static_cast<std::uint64_t>(std::min(took, row.thinking) / 200ms));
}

INSTANTIATE_TEST_SUITE_P(Stop, LateAnswer, testing::ValuesIn(lateAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
