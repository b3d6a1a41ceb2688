// What bounds the writes on POSIX alone: writes that fail at once when start could not make the
// pipes for want of descriptors. (A write into a pipe without reader: input_writer_test.)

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
// `expectedStart`, having kept the pipes it made, and the sends, of a line and of the file
// `file`, fail at once. Ends the process with the number of faults.
[[noreturn]] void startWithRoomFor(int pipes, int expectedStart, const std::string& file) {
    int faults = 0;
    auto check = [&faults](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "fault: %s\n", what.c_str());
            ++faults;
        }
    };
    const int descriptors = openDescriptorCount();
    const std::vector<int> free = freeDescriptors(4);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    limit.rlim_cur = static_cast<rlim_t>(free[static_cast<std::size_t>(2 * pipes + 1)]);
    check(::setrlimit(RLIMIT_NOFILE, &limit) == 0, "lowering the descriptor limit");

    pipeCtrl ctrl("/bin/cat", "", collect, withReadDelay(0ms));
    const int started = ctrl.start();
    check(::setrlimit(RLIMIT_NOFILE, &saved) == 0, "restoring the descriptor limit");
    check(started == expectedStart, "start gave " + std::to_string(started));
    check(openDescriptorCount() == descriptors + 2 * pipes,
          "open descriptors: " + std::to_string(openDescriptorCount() - descriptors) + " more");

    const auto begin = Clock::now();
    check(ctrl.sendLine("dir") == -14, "sendLine did not fail");
    check(ctrl.getLastError() == writeFailed + notStarted, "message: " + ctrl.getLastError());
    check(ctrl.sendFile(file) == -14, "sendFile did not fail");
    check(ctrl.getLastError() == writeFailed + notStarted, "message: " + ctrl.getLastError());
    check(since(begin) < 500ms, "the sends waited");
    check(ctrl.readOutput() == 0 && captured().chunkSizes == std::vector<std::size_t>{0},
          "the read did not hand over one empty chunk");
    std::fflush(stderr);
    ::_exit(faults); // no test teardown in the forked process
}

// A file to send of 1 MiB, as the forked process finds it; its folder goes with the test.
class BoundedWriteDeathTest : public testing::Test {
  protected:
    const TempDir folder;
    const std::string file = folder.write("big", std::string(1 << 20, 'x'));
};

TEST_F(BoundedWriteDeathTest, NoOutputPipeWritesFailAtOnce) {
    EXPECT_EXIT(startWithRoomFor(0, -6, file), testing::ExitedWithCode(0), "");
}

TEST_F(BoundedWriteDeathTest, NoInputPipeWritesFailAtOnce) {
    EXPECT_EXIT(startWithRoomFor(1, -7, file), testing::ExitedWithCode(0), "");
}

} // namespace
