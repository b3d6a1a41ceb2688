// Writes to the child are bounded: they give up with -14 when the child takes nothing, they
// never end the program, and output that a child echoes while a write waits is kept for reads.

#include "Exchange.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace exchange;

namespace {

const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// The room of a new pipe; the messages below count on it.
constexpr int pipeRoom = 64 << 10;

// A child that never reads: a 10 MiB file fills its input pipe, and the transfer gives up once
// nothing has moved for writeTimeout, saying how much reached the pipe. The controller is still
// usable afterwards.
TEST(BoundedWrite, GivesUpOnAChildThatNeverReads) {
    TempDir folder;
    const std::string file = folder.write("ten.txt", numberedBytes(10 << 20));
    Session child("/bin/sleep", sleepLongerThanAnyTest);
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_EQ(::fcntl(Access::hInWrite(*child), F_GETPIPE_SZ), pipeRoom);
    const int descriptors = openDescriptorCount();

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    const auto took = since(begin);
    EXPECT_GE(took, pipeCtrl::writeTimeout);
    EXPECT_LT(took, pipeCtrl::writeTimeout + 3s);
    EXPECT_EQ(child->getLastError(), writeFailed + " Wysłano 65 536 z 10 485 760 bajtów.");
    EXPECT_EQ(bytesInPipe(Access::hInRead(*child)), pipeRoom);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    EXPECT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
    Access::setWriteTimeout(*child, 100ms);
    EXPECT_EQ(child->sendLine("still full"), -14);
    EXPECT_EQ(child->getLastError(), writeFailed + " Wysłano 0 z 11 bajtów.");
}

// Once the input pipe has no reader at all, a write fails at once instead of ending the program
// with SIGPIPE.
TEST(BoundedWrite, APipeWithoutReaderDoesNotEndTheProgram) {
    Session noChild("/nonexistent/program", "");
    ASSERT_EQ(noChild.startCode, -2);

    // Put /dev/null where the controller's copy of the child's input was: the pipe loses its
    // last reader, and the controller's handle stays valid for its destructor.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    ASSERT_GE(::dup2(devNull, Access::hInRead(*noChild)), 0);
    ::close(devNull);
    const auto begin = Clock::now();
    EXPECT_EQ(noChild->sendLine("broken pipe"), -14);
    EXPECT_LT(since(begin), pipeCtrl::writeTimeout) << "the write waited instead of failing";
    EXPECT_EQ(noChild->getLastError(), writeFailed + " Wysłano 0 z 12 bajtów.");
}

// A child that reads one byte at a time frees room in its input pipe only a page at a time,
// far less often than the write timeout; the bytes it reads still count as progress, and the
// transfer completes.
TEST(BoundedWrite, AChildReadingByteByByteKeepsTheWriteAlive) {
    TempDir folder;
    const std::string file = folder.write("slow.txt", numberedBytes((64 + 4) << 10));
    Session child(helper("byte_reader"), "200");
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    Access::setWriteTimeout(*child, 300ms);

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();
    EXPECT_GT(since(begin), 300ms) << "the pipe never stayed full for a whole timeout";
}

// The first free descriptor numbers, lowest first.
std::vector<int> freeDescriptors(std::size_t count) {
    std::vector<int> free;
    for (int fd = 0; free.size() < count; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            free.push_back(fd);
        }
    }
    return free;
}

// Runs in a forked test process: with room for `pipes` pipes only, start fails with
// `expectedStart`, and the writes fail at once. Ends the process with the number of faults.
[[noreturn]] void startWithRoomFor(int pipes, int expectedStart) {
    int faults = 0;
    auto check = [&faults](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "fault: %s\n", what.c_str());
            ++faults;
        }
    };
    const std::vector<int> free = freeDescriptors(4);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(free[static_cast<std::size_t>(2 * pipes + 1)]);
    check(::setrlimit(RLIMIT_NOFILE, &limit) == 0, "lowering the descriptor limit");

    pipeCtrl ctrl("/bin/cat", "", collect);
    Access::setReadDelay(ctrl, 0ms);
    const int started = ctrl.start();
    check(started == expectedStart, "start gave " + std::to_string(started));
    check(Access::hInWrite(ctrl) == platform::noHandle, "the input pipe exists");

    const std::string big(1 << 20, 'x');
    const auto begin = Clock::now();
    check(ctrl.sendLine("dir") == -14, "sendLine did not fail");
    check(Access::writeData(ctrl, big.data(), big.size()) == -14, "writeData did not fail");
    check(since(begin) < 500ms, "the writes waited");
    check(ctrl.getLastError() == writeFailed, "message: " + ctrl.getLastError());
    check(ctrl.readOutput() == 0 && captured().chunkSizes == std::vector<std::size_t>{0},
          "the read did not hand over one empty chunk");
    std::fflush(stderr);
    ::_exit(faults); // no test teardown in the forked process
}

TEST(BoundedWriteDeathTest, NoOutputPipeWritesFailAtOnce) {
    EXPECT_EXIT(startWithRoomFor(0, -6), testing::ExitedWithCode(0), "");
}

TEST(BoundedWriteDeathTest, NoInputPipeWritesFailAtOnce) {
    EXPECT_EXIT(startWithRoomFor(1, -7), testing::ExitedWithCode(0), "");
}

// Start failed at -2: both pipes exist, no child. A line waits in the pipe; a write larger
// than the pipe gives up after the timeout; a read hands over the empty chunk.
TEST(BoundedWrite, PipesWithoutAChild) {
    Session noChild("/nonexistent/program", "");
    ASSERT_EQ(noChild.startCode, -2);
    ASSERT_EQ(noChild.pid, 0);
    Access::setWriteTimeout(*noChild, 300ms);

    EXPECT_EQ(noChild->sendLine("dir"), 0) << noChild->getLastError();
    const int input = Access::hInRead(*noChild);
    ASSERT_EQ(bytesInPipe(input), 4);
    char line[8] = {};
    ASSERT_EQ(::read(input, line, sizeof line), 4);
    EXPECT_STREQ(line, "dir\n");

    const std::string big(1 << 20, 'x');
    ASSERT_EQ(::fcntl(Access::hInWrite(*noChild), F_GETPIPE_SZ), pipeRoom);
    const auto begin = Clock::now();
    EXPECT_EQ(Access::writeData(*noChild, big.data(), big.size()), -14);
    const auto took = since(begin);
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 300ms + 2s);
    EXPECT_EQ(noChild->getLastError(), writeFailed + " Wysłano 65 536 z 1 048 576 bajtów.");

    EXPECT_EQ(noChild->readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

// cat echoes what it reads; the transfer keeps taking cat's output so that cat goes on
// reading, and the reads afterwards return all of it.
TEST(NoDeadlock, FiftyMegabytesThroughCat) {
    TempDir folder;
    const std::string content = numberedBytes(50 << 20);
    const std::string file = folder.write("fifty.txt", content);
    Session cat("/bin/cat", "");
    ASSERT_EQ(cat.startCode, 0) << cat->getLastError();

    EXPECT_EQ(cat->sendFile(file), 0) << cat->getLastError();
    readAll(*cat, content.size());

    const std::string& text = captured().text;
    EXPECT_EQ(text.size(), content.size());
    EXPECT_TRUE(text == content) << "the output differs from the file";
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
    EXPECT_EQ(Access::pendingBytes(*cat), 0u);
}

// With room for 1 MiB of kept output, cat's echo of an 8 MiB file stalls the transfer, which
// gives up; every byte taken in the meantime, and what cat still echoes, comes out in order.
TEST(NoDeadlock, PastTheCapTheWriteGivesUpAndKeepsWhatItTook) {
    TempDir folder;
    const std::string content = numberedBytes(8 << 20);
    const std::string file = folder.write("eight.txt", content);
    Session cat("/bin/cat", "", nullptr);
    ASSERT_EQ(cat.startCode, 0) << cat->getLastError();
    Access::setPendingCap(*cat, 1 << 20);
    Access::setWriteTimeout(*cat, 300ms);

    const auto begin = Clock::now();
    EXPECT_EQ(cat->sendFile(file), -14);
    EXPECT_GE(since(begin), 300ms);
    const std::size_t kept = Access::pendingBytes(*cat);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, std::size_t{1} << 20);
    // Everything cat has been given is in one of: kept output, the output pipe, the input pipe,
    // or cat's own buffer on its way out.
    const std::size_t given = kept + static_cast<std::size_t>(bytesInPipe(Access::hOutRead(*cat))) +
                              static_cast<std::size_t>(bytesInPipe(Access::hInRead(*cat)));

    // Without a capture function the read takes nothing, not even kept output.
    EXPECT_EQ(cat->readOutput(), -5);
    EXPECT_EQ(Access::pendingBytes(*cat), kept);

    Access::setCapture(*cat, collect);
    readAll(*cat, given);
    readAll(*cat, content.size(), 300ms);

    const std::string& text = captured().text;
    EXPECT_GE(text.size(), given);
    EXPECT_LT(text.size(), content.size());
    EXPECT_TRUE(content.compare(0, text.size(), text) == 0) << "the output is not the file's start";
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
}

} // namespace
