// Writes to the child are bounded: they give up with -14 when the child takes nothing, and
// output that a child echoes while a write waits is kept for reads.

#include "Exchange.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace exchange;
using namespace expected;

namespace {

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// A child that never reads: a 10 MiB file fills its input pipe, and the transfer gives up once
// nothing has moved for writeTimeout, saying how much reached the pipe. The controller is still
// usable afterwards.
TEST(BoundedWrite, GivesUpOnAChildThatNeverReads) {
    TempDir folder;
    const std::string file = folder.write("ten.txt", numberedBytes(10 << 20));
    Session child(helper("sleep"), sleepLongerThanAnyTest);
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(pipeRoom(Access::hInWrite(*child)), newPipeRoom);
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    const auto took = since(begin);
    EXPECT_GE(took, pipeCtrl::writeTimeout);
    EXPECT_LT(took, pipeCtrl::writeTimeout + 3s);
    EXPECT_EQ(child->getLastError(), writeFailed + sent(newPipeRoomText, "10 485 760"));
    EXPECT_EQ(bytesInPipe(Access::hInRead(*child)), newPipeRoom);
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif

    EXPECT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
    EXPECT_EQ(child->sendLine("still full"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + sent("0", "11"));
}

// A child that reads one byte at a time frees room in its input pipe only slowly (on Linux a
// page at a time), far less often than the write timeout; the bytes it reads still count as
// progress, and the transfer completes.
TEST(BoundedWrite, AChildReadingByteByByteKeepsTheWriteAlive) {
    TempDir folder;
    const std::string file = folder.write("slow.txt", numberedBytes(newPipeRoom + 1024));
#ifdef _WIN32
    const std::string pausePerByte = "1000"; // Windows sleeps no shorter than a millisecond
#else
    const std::string pausePerByte = "200";
#endif
    Session child(helper("byte_reader"), pausePerByte, collect,
                  SessionTiming{.writeTimeout = 300ms});
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(pipeRoom(Access::hInWrite(*child)), newPipeRoom);

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();
    EXPECT_GT(since(begin), 300ms) << "the pipe never stayed full for a whole timeout";
}

// Start failed at -2: both pipes exist, no child. A write larger than the pipe gives up after
// the timeout; a read hands over the empty chunk.
TEST(BoundedWrite, PipesWithoutAChild) {
    Session noChild("/nonexistent/program", "", collect, SessionTiming{.writeTimeout = 300ms});
    ASSERT_EQ(noChild.startCode, -2);
    ASSERT_EQ(noChild.pid, 0u);

    const std::string big(1 << 20, 'x');
    ASSERT_EQ(pipeRoom(Access::hInWrite(*noChild)), newPipeRoom);
    const auto begin = Clock::now();
    EXPECT_EQ(Access::writeData(*noChild, big.data(), big.size()), -14);
    const auto took = since(begin);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 300ms + 2s);
    EXPECT_EQ(noChild->getLastError(), writeFailed + sent(newPipeRoomText, "1 048 576"));

    EXPECT_EQ(noChild->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

// The child echoes what it reads; the transfer keeps taking its output so that it goes on
// reading, and the reads afterwards return all of it.
TEST(NoDeadlock, FiftyMegabytesThroughAnEcho) {
    TempDir folder;
    const std::string content = numberedBytes(50 << 20);
    const std::string file = folder.write("fifty.txt", content);
    Session echo(helper("copy_input"), "");
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();

    EXPECT_EQ(echo->sendFile(file), 0) << echo->getLastError();
    readAll(*echo, content.size());

    const std::string& text = captured().text;
    EXPECT_EQ(text.size(), content.size());
    EXPECT_TRUE(text == content) << "the output differs from the file";
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
    EXPECT_EQ(echo->outputNotHandedOver(), 0u) << "output was left kept or in the pipe";
}

// With room for 1 MiB of kept output, the echo of an 8 MiB file stalls the transfer, which
// gives up; every byte taken in the meantime, and what the child still echoes, comes out in
// order.
TEST(NoDeadlock, PastTheCapTheWriteGivesUpAndKeepsWhatItTook) {
    TempDir folder;
    const std::string content = numberedBytes(8 << 20);
    const std::string file = folder.write("eight.txt", content);
    Session echo(helper("copy_input"), "", nullptr,
                 SessionTiming{.writeTimeout = 300ms, .keptOutput = 1 << 20});
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(echo->sendFile(file), -14);
    EXPECT_GE(since(begin), 300ms);
    const std::size_t kept = Access::pendingBytes(*echo);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, std::size_t{1} << 20);
    // Everything the child has been given is in one of: kept output, the output pipe, the input
    // pipe, or the child's own buffer on its way out.
    const std::size_t given = kept + static_cast<std::size_t>(Access::outputWaiting(*echo)) +
                              static_cast<std::size_t>(bytesInPipe(Access::hInRead(*echo)));

    // Without a capture function the read takes nothing, not even kept output.
    EXPECT_EQ(echo->readOutput(), -5);
    EXPECT_EQ(Access::pendingBytes(*echo), kept);

    Access::setCapture(*echo, collect);
    readAll(*echo, given);
    readAll(*echo, content.size(), 300ms);

    const std::string& text = captured().text;
    EXPECT_GE(text.size(), given);
    EXPECT_LT(text.size(), content.size());
    EXPECT_TRUE(content.compare(0, text.size(), text) == 0) << "the output is not the file's start";
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
}

} // namespace
