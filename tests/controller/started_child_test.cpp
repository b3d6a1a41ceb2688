// A started child, on every system: its output and error in one pipe, an echo of its input that
// cannot deadlock, its last words on stop, and how it ended once it has.

#include "Exchange.h"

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
    EXPECT_FALSE(child->childRunning());
}

TEST(Child, ThatHasEndedGetsNothingAndTheMessageSaysHowItEnded) {
    Session child(helper("exit_with"), "3");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(test_support::waitUntil([&] { return !child->childRunning(); }));
    EXPECT_EQ(child->sendLine("nobody reads this"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + " Proces zakończył działanie (kod 3).");
}

} // namespace
