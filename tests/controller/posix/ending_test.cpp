// No zombie is left behind on POSIX: a child that has ended is reaped by its controller or, once
// that has gone, as an orphan. How children end, signals among them, is in started_child_test.

#include "Exchange.h"

#include <gtest/gtest.h>

using namespace exchange;
using test_support::processState;
using test_support::waitUntil;

namespace {

// The window asks reapChildUnlessRunning about every 500 ms: one call after the end is enough.
TEST(NoZombie, ALiveControllerReapsItsChildWhenAsked) {
    pipeCtrl ctrl("/bin/sleep", "0.3", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const int pid = static_cast<int>(ctrl.processId());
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
    const int pid = static_cast<int>(ctrl->processId());
    ctrl.reset();
    EXPECT_TRUE(pipeCtrl::reapOrphans()) << "the running child is not among the orphans";
    ASSERT_TRUE(waitUntil([pid] { return processState(pid) == 'Z'; }));
    EXPECT_FALSE(pipeCtrl::reapOrphans());
    EXPECT_EQ(processState(pid), '?');
}

} // namespace
