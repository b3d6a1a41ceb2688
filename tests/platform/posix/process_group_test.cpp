// A child's process group after its leader has been reaped: what it started is still reached,
// and a process that has been given the leader's number since is never hit.

#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A child as the controller starts one, leading a session of its own; reaped once it has ended.
std::uint32_t startAndReap(const std::string& script) {
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    platform::SpawnedChild child = platform::spawnChild(
        "/bin/sh", platform::commandLine("/bin/sh", "-c '" + script + "'"), nothing, nothing);
    ::close(nothing);
    EXPECT_NE(child.processId, 0u);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!platform::reapIfEnded(child.process.native()).end &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    return child.processId;
}

// The group of a reaped leader whose grandchild still runs: the signal reaches the grandchild.
TEST(ProcessGroup, AReapedLeadersGroupIsStillReached) {
    const std::uint32_t group = startAndReap("sleep 100 & exit 0");
    ASSERT_TRUE(platform::groupRemains(platform::noHandle, group));
    EXPECT_TRUE(platform::signalGroup(platform::noHandle, group, platform::GroupSignal::kill));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (platform::groupRemains(platform::noHandle, group) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(platform::groupRemains(platform::noHandle, group)) << "the grandchild runs on";
}

// Starts a process that is no child of ours, leading a group of its own, with the number right
// after `last` where the system gives it that one: a child that asks for the number
// (ns_last_pid, root only) forks it at once and ends. Its number, or 0.
pid_t startOthersProcess(pid_t last) {
    int told[2];
    if (::pipe(told) != 0) {
        return 0;
    }
    const pid_t starter = ::fork();
    if (starter == 0) {
        const int next = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
        char digits[16];
        const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(last));
        if (next < 0 || ::write(next, digits, static_cast<std::size_t>(length)) != length) {
            ::_exit(1);
        }
        const pid_t other = ::fork();
        if (other == 0) {
            ::setsid();
            ::pause();
            ::_exit(0);
        }
        static_cast<void>(::write(told[1], &other, sizeof other));
        ::_exit(0);
    }
    ::close(told[1]);
    pid_t other = 0;
    if (starter < 0 || ::read(told[0], &other, sizeof other) != sizeof other) {
        other = 0;
    }
    ::close(told[0]);
    if (starter > 0) {
        ::waitpid(starter, nullptr, 0);
    }
    return other;
}

// The leader's number, given to a process of another program that leads a group of its own:
// that group is never signalled.
TEST(ProcessGroup, ANumberGivenToAnotherProgramIsNeverSignalled) {
    const auto group = static_cast<pid_t>(startAndReap("exit 0"));
    if (::access("/proc/sys/kernel/ns_last_pid", W_OK) != 0) {
        GTEST_SKIP() << "the next process number cannot be chosen here";
    }
    pid_t other = 0;
    for (int attempt = 0; attempt < 20 && other != group; ++attempt) {
        if (other > 0) {
            ::kill(other, SIGKILL);
        }
        other = startOthersProcess(group - 1);
        ASSERT_GT(other, 0);
    }
    if (other != group) {
        ::kill(other, SIGKILL);
        GTEST_SKIP() << "other processes took the number first";
    }
    // The process has made itself the leader of a group numbered as the child's was.
    for (int i = 0; i < 200 && ::getpgid(other) != other; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(::getpgid(other), other);

    EXPECT_FALSE(platform::groupRemains(platform::noHandle, static_cast<std::uint32_t>(group)));
    const platform::Status sent = platform::signalGroup(
        platform::noHandle, static_cast<std::uint32_t>(group), platform::GroupSignal::kill);
    EXPECT_EQ(sent.cause, ESRCH);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(::kill(other, 0), 0) << "the other program's process was killed";
    char state = '?';
    std::string name;
    std::ifstream("/proc/" + std::to_string(other) + "/stat") >> other >> name >> state;
    EXPECT_NE(state, 'Z') << "the other program's process was killed";
    ::kill(group, SIGKILL);
}

} // namespace
