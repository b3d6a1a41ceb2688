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

// A child that reads nothing until told: a 10 MiB file fills its input pipe, and the transfer
// gives up once nothing has moved for writeTimeout, saying how much reached the pipe. The
// controller is still usable afterwards, and the child gets exactly what the message counts.
TEST(BoundedWrite, GivesUpOnAChildThatNeverReads) {
    TempDir folder;
    const std::string file = folder.write("ten.txt", numberedBytes(10 << 20));
    const std::string told = folder.file("told");
    Session child(helper("held_input"), told);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    const auto took = since(begin);
    EXPECT_GE(took, pipeCtrl::writeTimeout);
    EXPECT_LT(took, pipeCtrl::writeTimeout + 3s);
    EXPECT_EQ(child->getLastError(), writeFailed + sent(newPipeRoomText, "10 485 760"));
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif

    EXPECT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
    EXPECT_EQ(child->sendLine("still full"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + sent("0", "11"));
    EXPECT_EQ(bytesTheChildGot(*child, told), newPipeRoom);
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

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();
    // The file is larger than the pipe: the write waited for the child.
    EXPECT_GT(since(begin), 300ms) << "the pipe never stayed full for a whole timeout";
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

// Without a capture function nothing goes beyond the cap: with room for 1 MiB of kept output,
// the echo of an 8 MiB file stalls the transfer, which gives up. A read then hands over nothing,
// not even kept output, and fails.
TEST(NoDeadlock, WithoutCaptureFunctionTheEchoStallsAtTheCap) {
    TempDir folder;
    const std::string content = numberedBytes(8 << 20);
    const std::string file = folder.write("eight.txt", content);
    constexpr std::uint64_t cap = 1 << 20;
    Session echo(helper("copy_input"), "", nullptr,
                 SessionTiming{.writeTimeout = 300ms, .keptOutput = cap});
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(echo->sendFile(file), -14);
    EXPECT_GE(since(begin), 300ms);
    EXPECT_GT(sentBytes(echo->getLastError()), cap) << echo->getLastError();
    EXPECT_LT(sentBytes(echo->getLastError()), content.size()) << echo->getLastError();
    const std::uint64_t waiting = echo->outputNotHandedOver();
    EXPECT_GT(waiting, 0u);
    EXPECT_LE(waiting, cap + outputPipeHolds) << "more than the cap was kept";

    EXPECT_EQ(echo->readOutput(), -5);
    EXPECT_EQ(echo->getLastError(), messageOf(pipe_errors::noCaptureFunction));
    EXPECT_EQ(echo->outputHandedOver(), 0u);
    EXPECT_GE(echo->outputNotHandedOver(), waiting) << "the read took output and dropped it";
}

// The child echoes its first 2 MiB, then reads nothing until told. With room for 1 MiB of kept
// output, the oldest of the echo goes to the capture function during the transfer, which then
// gives up; the reads afterwards hand over the rest, in order, and the child gets every byte
// that the message counts.
TEST(NoDeadlock, AWriteThatGivesUpKeepsWhatItTook) {
    TempDir folder;
    const std::string content = numberedBytes(8 << 20);
    const std::string file = folder.write("eight.txt", content);
    const std::string told = folder.file("told");
    constexpr std::uint64_t cap = 1 << 20;
    constexpr std::size_t echoed = 2 << 20;
    Session echo(helper("held_input"), told + " " + std::to_string(echoed), collect,
                 SessionTiming{.writeTimeout = 300ms, .keptOutput = cap});
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(echo->sendFile(file), -14);
    EXPECT_GE(since(begin), 300ms);
    const std::uint64_t sentCount = sentBytes(echo->getLastError());
    EXPECT_GE(sentCount, echoed) << echo->getLastError();
    EXPECT_LT(sentCount, content.size()) << echo->getLastError();
    const std::size_t passedOn = captured().text.size();
    EXPECT_GT(passedOn, 0u) << "nothing beyond the cap went to the capture function";
    EXPECT_LE(echo->outputNotHandedOver(), cap + outputPipeHolds) << "more than the cap was kept";

    readAll(*echo, echoed);
    EXPECT_EQ(captured().text.size(), echoed);
    EXPECT_TRUE(captured().text == content.substr(0, echoed)) << "the echo is not the file's start";
    EXPECT_EQ(echo->outputNotHandedOver(), 0u);
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
    EXPECT_EQ(bytesTheChildGot(*echo, told), static_cast<long long>(sentCount - echoed));
}

} // namespace
