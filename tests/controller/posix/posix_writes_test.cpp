// What bounds the writes on POSIX alone: no SIGPIPE when the child's input has no reader, and
// writes that fail at once when start could not make the pipes for want of descriptors.

#include "Exchange.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace exchange;
using namespace expected;

namespace {

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// Once the input pipe has no reader at all, a write fails at once instead of ending the program
// with SIGPIPE. Sends refuse a controller without a child before they write, so the write is
// made directly.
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
    EXPECT_EQ(Access::writeData(*noChild, "broken pipe\n", 12), -14);
    EXPECT_LT(since(begin), pipeCtrl::writeTimeout) << "the write waited instead of failing";
    EXPECT_EQ(noChild->getLastError(), writeFailed + sent("0", "12") + pipeClosed);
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

    pipeCtrl ctrl("/bin/cat", "", collect, withReadDelay(0ms));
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

} // namespace
