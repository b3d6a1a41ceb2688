// A child that has ended on POSIX: one that a signal ended, which the message names, and no
// zombie left behind, by its controller or, once that has gone, as an orphan.

#include "Exchange.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace exchange;
using test_support::processState;
using test_support::waitUntil;

namespace {

const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";

struct EndingCase {
    const char* name;
    std::string shellCommand;
    std::string ending;
};

void PrintTo(const EndingCase& row, std::ostream* out) {
    *out << row.name;
}

class SignalledChild : public testing::TestWithParam<EndingCase> {};

TEST_P(SignalledChild, GetsNothingAndTheMessageSaysHowItEnded) {
    const EndingCase& row = GetParam();
    TempDir folder;
    const std::string file = folder.write("lines", "echo never\n");
    Session child("/bin/sh", "-c '" + row.shellCommand + "'");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    // Nobody reaps the child of a live controller but the controller itself.
    ASSERT_TRUE(waitUntil([&] { return processState(child.pid) == 'Z'; }));

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendLine("echo never"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_EQ(processState(child.pid), '?') << "the controller did not reap its ended child";

    // The checks of the name come first.
    EXPECT_EQ(child->sendFile(""), -12);
    EXPECT_EQ(child->sendFile(folder.file("missing")), -10);
    const int lock = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(child->sendFile(file), -11);
    ::close(lock);
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + row.ending);
    EXPECT_LT(Clock::now() - begin, 1s) << "the writes waited for an ended child";
    EXPECT_EQ(Access::hInputFile(*child), platform::noHandle);
    EXPECT_EQ(bytesInPipe(Access::hInRead(*child)), 0) << "bytes went to an ended child";
    EXPECT_FALSE(child->reapChildUnlessRunning());
}

INSTANTIATE_TEST_SUITE_P(Ending, SignalledChild,
                         testing::Values(EndingCase{"Sigkill", "kill -9 $$",
                                                    " Proces zakończony sygnałem 9 (SIGKILL)."},
                                         EndingCase{"Sigterm", "kill -15 $$",
                                                    " Proces zakończony sygnałem 15 (SIGTERM)."}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child killed while the transfer waits for it ends the transfer at once, rather than after
// the write timeout; the message counts what reached the pipe, then names the signal.
TEST(SignalledChild, InTheMiddleOfATransferEndsItAtOnce) {
    TempDir folder;
    const std::string file = folder.write("ten", numberedBytes(10 << 20));
    Session child(helper("exit_midway"), "sigkill");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_LT(Clock::now() - begin, pipeCtrl::writeTimeout / 2);
    EXPECT_THAT(child->getLastError(), testing::StartsWith(writeFailed + " Wysłano 1 "));
    EXPECT_THAT(child->getLastError(),
                testing::EndsWith(" z 10 485 760 bajtów. Proces zakończony sygnałem 9 (SIGKILL)."));
}

// The window asks reapChildUnlessRunning about every 500 ms: one call after the end is enough.
TEST(NoZombie, ALiveControllerReapsItsChildWhenAsked) {
    pipeCtrl ctrl("/bin/sleep", "0.3", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const int pid = static_cast<int>(Access::processId(ctrl));
    EXPECT_TRUE(ctrl.reapChildUnlessRunning());
    ASSERT_TRUE(waitUntil([pid] { return processState(pid) == 'Z'; }));
    EXPECT_FALSE(ctrl.reapChildUnlessRunning());
    EXPECT_EQ(processState(pid), '?');
    EXPECT_FALSE(ctrl.reapChildUnlessRunning());
}

// Once the controller has gone, reapOrphans, which the window also calls every 500 ms or so,
// reaps the child when it ends.
TEST(NoZombie, ADeletedControllersChildIsReapedByReapOrphans) {
    auto ctrl = std::make_unique<pipeCtrl>("/bin/sleep", "0.3", collect);
    ASSERT_EQ(ctrl->start(), 0) << ctrl->getLastError();
    const int pid = static_cast<int>(Access::processId(*ctrl));
    ctrl.reset();
    EXPECT_TRUE(pipeCtrl::reapOrphans()) << "the running child is not among the orphans";
    ASSERT_TRUE(waitUntil([pid] { return processState(pid) == 'Z'; }));
    EXPECT_FALSE(pipeCtrl::reapOrphans());
    EXPECT_EQ(processState(pid), '?');
}

} // namespace
