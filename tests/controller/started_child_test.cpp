// A started child, on every system: its output and error in one pipe, an echo of its input that
// cannot deadlock, its last words on stop, how it ended once it has (by an exit code, or on POSIX
// by a signal), and what becomes of it when its controller goes.

#include "Exchange.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif

using namespace exchange;
using namespace expected;

namespace {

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
    Session child(helper("copy_input"), "", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(child->sendLine("last words"), 0);
    // The child ends once its input has: the stop waits for that, not for the delay.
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

// How a child ends on its own: by an exit code on every system, by a signal on POSIX.
struct EndingCase {
    const char* name;
    std::string program;
    std::string parameters;
    std::string ending; // what the messages add once the child has ended
};

void PrintTo(const EndingCase& row, std::ostream* out) {
    *out << row.name;
}

// helper_leave_reader ends as its parameter says, leaving behind a process that reads the
// child's input once told, and tells how much of it came.
const EndingCase endings[] = {
    {"ExitCode", helper("leave_reader"), "3", exitedWith(3)},
    {"ExitCodeZero", helper("leave_reader"), "0", exitedWith(0)},
#ifndef _WIN32
    {"Sigkill", helper("leave_reader"), "sigkill", killedBy(9, "SIGKILL")},
    {"Sigterm", helper("leave_reader"), "sigterm", killedBy(15, "SIGTERM")},
#endif
};

class EndedChild : public testing::TestWithParam<EndingCase> {};

// The controller is not asked before: the send itself finds that the child has ended, reaps it
// and lets it go. Nothing reaches its input, though a process that it left behind would read
// it, and nothing of the child or of its controller is left.
TEST_P(EndedChild, GetsNothingAndTheMessageSaysHowItEnded) {
    const EndingCase& row = GetParam();
    TempDir folder;
    const std::string file = folder.numberedFile("large", 1 << 20);
    const std::string told = folder.file("told");
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    Session child(row.program, told + " " + row.parameters);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const ProcessWatch watch(child.pid);
    // Nobody reaps the child of a live controller but the controller itself.
    ASSERT_TRUE(watch.ended());
#ifdef _WIN32
    const int whileItRan = test_support::handlesOfProcess(child.pid);
#else
    const int whileItRan = openDescriptorCount();
#endif

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendLine("never"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_FALSE(child->reapChildUnlessRunning());
    EXPECT_EQ(child->processId(), child.pid);
#ifdef _WIN32
    // Windows keeps no zombies: the process handle that goes is all there is to see.
    EXPECT_EQ(test_support::handlesOfProcess(child.pid), whileItRan - 1)
        << "the controller kept its ended child";
#else
    EXPECT_TRUE(watch.gone()) << "the controller did not reap its ended child";
    EXPECT_EQ(openDescriptorCount(), whileItRan - 1)
        << "the controller kept the descriptor of its ended child";
#endif

    // The checks of the name come first.
    EXPECT_EQ(child->sendFile(""), -12);
    EXPECT_EQ(child->sendFile(folder.file("missing")), -10);
#ifndef _WIN32
    // On Windows a file held by another program is shown by the Windows tests.
    const int lock = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(child->sendFile(file), -11);
    ::close(lock);
#endif
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_LT(Clock::now() - begin, 1s) << "the writes waited for an ended child";
    EXPECT_FALSE(heldForTransfer(file));
    EXPECT_FALSE(child->reapChildUnlessRunning());
    EXPECT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().text, "") << "output that the child never wrote";
    EXPECT_EQ(bytesTheChildGot(*child, told), 0) << "bytes went to an ended child";

    child.end();
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors) << "descriptors outlived the controller";
#endif
}

INSTANTIATE_TEST_SUITE_P(Ending, EndedChild, testing::ValuesIn(endings),
                         [](const auto& info) { return std::string(info.param.name); });

// helper_exit_midway ends after 1 MiB of its input, by exit code 9 or by SIGKILL.
const EndingCase midwayEndings[] = {
    {"ExitCode", helper("exit_midway"), "", exitedWith(9)},
#ifndef _WIN32
    {"Sigkill", helper("exit_midway"), "sigkill", killedBy(9, "SIGKILL")},
#endif
};

class ChildEndingMidway : public testing::TestWithParam<EndingCase> {};

// A child that ends while the transfer waits for it ends the transfer at once, rather than after
// the write timeout; the message counts what reached the pipe, then tells the ending. What the
// child wrote before it ended arrives whole, and nothing of it or of its controller is left.
TEST_P(ChildEndingMidway, EndsTheTransferAtOnce) {
    const EndingCase& row = GetParam();
    TempDir folder;
    const std::string file = folder.numberedFile("ten", 10 << 20);
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    // The send itself takes as long as the child's 1 MiB takes, which through Wine's pipes on a
    // busy machine can be seconds; a long write timeout keeps the two apart.
    constexpr auto writeTimeout = 10s;
    Session child(row.program, row.parameters, collect,
                  {.readDelay = 0ms, .writeTimeout = writeTimeout});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_LT(Clock::now() - begin, writeTimeout / 2) << "the send waited for the write timeout";
    const std::string message = child->getLastError();
    EXPECT_THAT(message, testing::StartsWith(writeFailed + " Wysłano 1 "));
    EXPECT_THAT(message, testing::EndsWith(" z 10 485 760 bajtów." + row.ending));
    // The child took 1 MiB; its input pipe may hold what it never read.
    EXPECT_GE(sentBytes(message), std::size_t{1} << 20) << message;
    EXPECT_LE(sentBytes(message), (std::size_t{1} << 20) + newPipeRoom) << message;

    // One record for every 64 KiB it took.
    const std::string answer = numberedBytes(16 * NumberedStream::recordSize);
    readAll(*child, answer.size());
    EXPECT_EQ(captured().text, answer);
    EXPECT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().text.size(), answer.size()) << "output beyond what the child wrote";
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()),
              pipeCtrl::chunkSize);

    child.end();
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors) << "descriptors outlived the controller";
#endif
}

INSTANTIATE_TEST_SUITE_P(Ending, ChildEndingMidway, testing::ValuesIn(midwayEndings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Deletion, EndsTheChildsInputAndAChildThatReadsToTheEndEnds) {
    auto ctrl = std::make_unique<pipeCtrl>(helper("copy_input"), "", collect);
    ASSERT_EQ(ctrl->start(), 0);
    const ProcessWatch child(ctrl->processId());
    ctrl.reset();
    EXPECT_TRUE(child.reaped())
        << "the child should have seen the end of its input, ended and been reaped";
}

TEST(Deletion, DoesNotTerminateAChildThatIgnoresItsInput) {
    auto ctrl = std::make_unique<pipeCtrl>(helper("sleep"), sleepLongerThanAnyTest, collect);
    ASSERT_EQ(ctrl->start(), 0);
    const std::uint32_t pid = ctrl->processId();
    const ProcessWatch child(pid);
    ctrl.reset();
    EXPECT_FALSE(child.ended(100ms)) << "deleting the controller ended a child that reads nothing";
    pipeCtrl::reapOrphans();
    EXPECT_TRUE(child.running());
    test_support::killProcess(pid);
    EXPECT_TRUE(child.reaped());
}

} // namespace
