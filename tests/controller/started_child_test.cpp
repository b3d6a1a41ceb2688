// A started child, on every system: its output and error in one pipe, an echo of its input that
// cannot deadlock, its last words on stop, how it ended once it has, and what becomes of it when
// its controller goes.

#include "Exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace exchange;

namespace {

const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";

TEST(Child, OutputAndErrorArriveInOnePipeInTheOrderWritten) {
    Session child(helper("interleave"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    EXPECT_TRUE(test_support::readUntilContains(*child, "out3\n"));
    EXPECT_EQ(captured().text, "out1\nerr1\nout2\nerr2\nout3\n");
}

// The child echoes a file far larger than both pipes hold while the file is still being
// written: the write keeps the echo back instead of waiting for a child that waits for us.
TEST(Child, EchoingAFileLargerThanThePipesDoesNotDeadlock) {
    TempDir folder;
    const std::string content = numberedBytes(1 << 20);
    const std::string file = folder.write("large", content);
    Session child(helper("copy_input"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(child->sendFile(file), 0) << child->getLastError();
    readAll(*child, content.size());
    EXPECT_EQ(captured().text.size(), content.size());
    EXPECT_TRUE(captured().text == content) << "the echo lost, repeated or moved bytes";
}

TEST(Child, StopHandsOverItsLastWords) {
    Session child(helper("copy_input"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(child->sendLine("last words"), 0);
    // The child ends once its input has: the stop waits for that, not for the delay.
    Access::setReadDelay(*child, 10s);
    const auto begin = Clock::now();
    EXPECT_EQ(child->stop(), 0);
    EXPECT_LT(Clock::now() - begin, 5s);
    EXPECT_EQ(captured().text, "last words\n");
    EXPECT_FALSE(child->reapChildUnlessRunning());
}

// Asked first, the controller keeps how its child ended, and the send tells it.
TEST(Child, ThatHasEndedGetsNothingAndTheMessageSaysHowItEnded) {
    Session child(helper("exit_with"), "3");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(test_support::waitUntil([&] { return !child->reapChildUnlessRunning(); }));
    EXPECT_EQ(child->sendLine("nobody reads this"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + " Proces zakończył działanie (kod 3).");
}

struct EndingCase {
    const char* name;
    std::string exitCode;
    std::string ending;
};

void PrintTo(const EndingCase& row, std::ostream* out) {
    *out << row.name;
}

class EndedChild : public testing::TestWithParam<EndingCase> {};

// The controller is not asked before: the send itself finds that the child has ended.
TEST_P(EndedChild, GetsNothingAndTheMessageSaysHowItEnded) {
    const EndingCase& row = GetParam();
    TempDir folder;
    const std::string file = folder.write("lines", "never\n");
    Session child(helper("exit_with"), row.exitCode);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const ProcessWatch watch(child.pid);
    ASSERT_TRUE(watch.ended());

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendLine("never"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_EQ(Access::hProcess(*child), platform::noHandle)
        << "the controller kept its ended child";
#ifndef _WIN32
    // Windows keeps no zombies; the released handle above is all there is to see.
    EXPECT_TRUE(watch.gone()) << "the controller did not reap its ended child";
#endif

    // The checks of the name come first.
    EXPECT_EQ(child->sendFile(""), -12);
    EXPECT_EQ(child->sendFile(folder.file("missing")), -10);
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_LT(Clock::now() - begin, 1s) << "the writes waited for an ended child";
    EXPECT_EQ(Access::hInputFile(*child), platform::noHandle);
    EXPECT_EQ(bytesInPipe(Access::hInRead(*child)), 0) << "bytes went to an ended child";
    EXPECT_FALSE(child->reapChildUnlessRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Ending, EndedChild,
    testing::Values(EndingCase{"ExitCode", "3", " Proces zakończył działanie (kod 3)."},
                    EndingCase{"ExitCodeZero", "0", " Proces zakończył działanie (kod 0)."}),
    [](const auto& info) { return std::string(info.param.name); });

// A child that ends while the transfer waits for it ends the transfer at once, rather than after
// the write timeout; the message counts what reached the pipe, then tells the ending.
TEST(EndedChild, InTheMiddleOfATransferEndsItAtOnce) {
    TempDir folder;
    const std::string file = folder.write("ten", numberedBytes(10 << 20));
    Session child(helper("exit_midway"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_LT(Clock::now() - begin, pipeCtrl::writeTimeout / 2);
    EXPECT_THAT(child->getLastError(), testing::StartsWith(writeFailed + " Wysłano 1 "));
    EXPECT_THAT(child->getLastError(),
                testing::EndsWith(" z 10 485 760 bajtów. Proces zakończył działanie (kod 9)."));
}

TEST(Deletion, EndsTheChildsInputAndAChildThatReadsToTheEndEnds) {
    auto ctrl = std::make_unique<pipeCtrl>(helper("copy_input"), "", collect);
    ASSERT_EQ(ctrl->start(), 0);
    const ProcessWatch child(Access::processId(*ctrl));
    ctrl.reset();
    EXPECT_TRUE(child.reaped())
        << "the child should have seen the end of its input, ended and been reaped";
}

TEST(Deletion, DoesNotTerminateAChildThatIgnoresItsInput) {
    auto ctrl = std::make_unique<pipeCtrl>(helper("sleep"), sleepLongerThanAnyTest, collect);
    ASSERT_EQ(ctrl->start(), 0);
    const std::uint32_t pid = Access::processId(*ctrl);
    const ProcessWatch child(pid);
    ctrl.reset();
    std::this_thread::sleep_for(100ms);
    pipeCtrl::reapOrphans();
    EXPECT_TRUE(child.running());
    test_support::killProcess(pid);
    EXPECT_TRUE(child.reaped());
}

} // namespace
