// What the child sees of us on POSIX, and that its controller leaves no descriptor and no zombie
// behind.

#include "ExpectedMessages.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using test_support::captured;
using test_support::collect;

namespace {

std::string reportOfChild() {
    captured() = {};
    pipeCtrl ctrl(test_support::helper("report_self"), "", collect);
    EXPECT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    EXPECT_TRUE(test_support::readUntilContains(ctrl, "session leader"));
    return captured().text;
}

TEST(ChildView, GetsOnlyThePipesAsItsStandardDescriptors) {
    // Another live controller's pipes, and a descriptor of ours that is not close-on-exec,
    // must not reach the child.
    pipeCtrl other("/bin/cat", "", collect);
    ASSERT_EQ(other.start(), 0);
    const int inheritable = dup(2);
    const std::string report = reportOfChild();
    close(inheritable);
    EXPECT_NE(report.find("fds: 0 1 2\n"), std::string::npos) << report;
}

TEST(ChildView, StartsWithDefaultSignalsAndNoTerminal) {
    // The program ignores SIGPIPE and may block signals; its children must not inherit that.
    signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    const std::string report = reportOfChild();
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    EXPECT_NE(report.find("sigpipe: default\n"), std::string::npos) << report;
    EXPECT_NE(report.find("blocked: none\n"), std::string::npos) << report;
    EXPECT_NE(report.find("tty: none\n"), std::string::npos) << report;
    EXPECT_NE(report.find("session leader: yes\n"), std::string::npos) << report;
}

// The line of /proc/PID/status that begins with `field`, such as "SigIgn:"; empty when none.
std::string statusLine(std::uint32_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return line;
        }
    }
    return {};
}

// The C library's own signals (32 and 33 in glibc) are ignored in a child unless the default
// set given to posix_spawn holds them; the program ignores SIGPIPE and SIGUSR2 as well.
TEST(ChildView, IgnoresNoSignalAtAll) {
    signal(SIGUSR2, SIG_IGN);
    pipeCtrl ctrl("/bin/cat", "", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const std::uint32_t pid = ctrl.processId();
    // cat has replaced the spawned process once its name shows in the status.
    ASSERT_TRUE(
        test_support::waitUntil([pid] { return statusLine(pid, "Name:") == "Name:\tcat"; }));
    EXPECT_EQ(statusLine(pid, "SigIgn:"), "SigIgn:\t0000000000000000");
    EXPECT_EQ(statusLine(pid, "SigBlk:"), "SigBlk:\t0000000000000000");
    signal(SIGUSR2, SIG_DFL);
}

// A program started with its standard descriptors closed gets new pipe ends numbered 0 to 2;
// its children must still be wired to the pipes.
TEST(ChildView, IsWiredEvenWhenTheProgramHasNoStandardDescriptors) {
    const pid_t tester = fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        close(0);
        close(1);
        close(2);
        captured() = {};
        bool echoed = false;
        {
            pipeCtrl ctrl("/bin/cat", "", collect);
            echoed = ctrl.start() == 0 && ctrl.sendLine("ping") == 0 &&
                     test_support::readUntilContains(ctrl, "ping\n");
        }
        _exit(echoed && captured().text == "ping\n" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(tester, &status, 0), tester);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Each release frees what it owns and nothing else: closing the input its write end, the
// reaping of the child its process, and the controller's going the rest.
TEST(Release, EachStepFreesItsOwnDescriptorsAndTheControllerTheRest) {
    const int before = test_support::openDescriptorCount();
    {
        pipeCtrl ctrl("/bin/cat", "", test_support::collect);
        ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
        const int started = test_support::openDescriptorCount();
        EXPECT_EQ(started, before + 5) << "both pipes, each end once, and the child's process";
        EXPECT_EQ(ctrl.closeInput(), 0) << ctrl.getLastError();
        EXPECT_EQ(ctrl.getLastError(), "");
        EXPECT_EQ(test_support::openDescriptorCount(), started - 1);
        // cat ends at the end of its input.
        ASSERT_TRUE(test_support::waitUntil([&] { return !ctrl.reapChildUnlessRunning(); }));
        EXPECT_EQ(test_support::openDescriptorCount(), started - 2);
    }
    EXPECT_EQ(test_support::openDescriptorCount(), before);
    EXPECT_TRUE(test_support::noZombiesLeft());
}

TEST(Resources, ManyStartsLeaveNoDescriptorAndNoZombieBehind) {
    const int before = test_support::openDescriptorCount();
    for (int i = 0; i < 200; ++i) {
        pipeCtrl ctrl("/bin/cat", "", collect);
        ASSERT_EQ(ctrl.start(), 0) << "cycle " << i << ": " << ctrl.getLastError();
    }
    for (int i = 0; i < 20; ++i) {
        pipeCtrl failed("", "", collect);
        ASSERT_EQ(failed.start(), -2);
    }
    EXPECT_EQ(test_support::openDescriptorCount(), before);
    EXPECT_TRUE(test_support::noZombiesLeft());
}

// While its controller lives, only the controller reaps its child: another start must not take
// the ending that the controller still has to tell.
TEST(Resources, AnotherStartLeavesALiveControllersEndedChildAlone) {
    pipeCtrl first("/bin/sh", "-c 'exit 3'", collect);
    ASSERT_EQ(first.start(), 0);
    const int pid = static_cast<int>(first.processId());
    ASSERT_TRUE(test_support::waitUntil([pid] { return test_support::processState(pid) == 'Z'; }));
    {
        pipeCtrl second("/bin/cat", "", collect);
        ASSERT_EQ(second.start(), 0);
    }
    EXPECT_EQ(test_support::processState(pid), 'Z') << "someone else reaped the child";
    EXPECT_FALSE(first.reapChildUnlessRunning());
    EXPECT_EQ(test_support::processState(pid), '?') << "the ended child is still a zombie";
    EXPECT_EQ(first.sendLine("x"), -14);
    EXPECT_EQ(first.getLastError(), expected::writeFailed + expected::exitedWith(3));
}

TEST(Resources, ChildrenThatAreNotOursAreNeverReaped) {
    const pid_t foreign = fork();
    ASSERT_GE(foreign, 0);
    if (foreign == 0) {
        _exit(7);
    }
    ASSERT_TRUE(
        test_support::waitUntil([foreign] { return test_support::processState(foreign) == 'Z'; }));
    {
        pipeCtrl ctrl("/bin/cat", "", collect);
        ASSERT_EQ(ctrl.start(), 0);
    }
    pipeCtrl::reapOrphans();
    int status = 0;
    ASSERT_EQ(waitpid(foreign, &status, 0), foreign) << "someone else reaped our own child";
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
