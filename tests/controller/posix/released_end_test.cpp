// Where a child's output ends, and how a child that a stop let go ended: what a window needs to
// put the line of a child's end after its last byte, and to tell a released child's end later.

#include "Exchange.h"

#include <gtest/gtest.h>

using namespace exchange;
using test_support::waitUntil;

namespace {

// Waits until reapOrphans has told the end of `pid`, keeping every end told meanwhile.
std::optional<platform::ChildEnd> endTold(std::uint32_t pid,
                                          std::vector<pipeCtrl::ReleasedChildEnd>& told) {
    std::optional<platform::ChildEnd> end;
    waitUntil([&] {
        pipeCtrl::reapOrphans(&told);
        for (const pipeCtrl::ReleasedChildEnd& child : told) {
            if (child.processId == pid) {
                end = child.end;
            }
        }
        return end.has_value();
    });
    return end;
}

struct ReleasedCase {
    const char* name;
    std::string parameters;
    platform::ChildEnd::Way way;
    int value;
    std::string text;
};

class ReleasedChildEnds : public testing::TestWithParam<ReleasedCase> {};

// A child still running at the stop is told once it ends, by number and with how it ended,
// named as the caller names it; a child that was never released is not told.
TEST_P(ReleasedChildEnds, AreToldOnceTheChildEnds) {
    const ReleasedCase& row = GetParam();
    auto ctrl = std::make_unique<pipeCtrl>("/bin/sh", row.parameters, collect);
    ASSERT_EQ(ctrl->start(), 0) << ctrl->getLastError();
    const auto pid = ctrl->processId();
    pipeCtrl::reapOrphans(nullptr);
    ctrl->stop();
    ASSERT_TRUE(ctrl->childLeftRunning());
    std::vector<pipeCtrl::ReleasedChildEnd> told;
    // Reaped by a controller's destructor, not by the caller: the end is told all the same.
    ctrl.reset();
    const std::optional<platform::ChildEnd> end = endTold(pid, told);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->way, row.way);
    EXPECT_EQ(end->value, row.value);
    EXPECT_EQ(pipeCtrl::releasedEndingText(*end, "sh (PID 7)"), row.text);
    // Told once.
    std::vector<pipeCtrl::ReleasedChildEnd> again;
    pipeCtrl::reapOrphans(&again);
    EXPECT_TRUE(std::none_of(again.begin(), again.end(),
                             [pid](const auto& child) { return child.processId == pid; }));
}

INSTANTIATE_TEST_SUITE_P(
    , ReleasedChildEnds,
    testing::Values(ReleasedCase{"ExitCode", "-c \"exec 0</dev/null; sleep 1.5; exit 5\"",
                                 platform::ChildEnd::Way::exitCode, 5,
                                 " Proces sh (PID 7) zakończył działanie (kod 5)."},
                    ReleasedCase{"Signal", "-c \"exec 0</dev/null; sleep 1.5; kill -TERM $$\"",
                                 platform::ChildEnd::Way::signal, 15,
                                 " Proces sh (PID 7) zakończony sygnałem 15 (SIGTERM)."}),
    [](const testing::TestParamInfo<ReleasedCase>& info) { return info.param.name; });

// Once the child is reaped, what was handed over and what is still to come add up to every byte
// the child wrote, however much of it has been read; NUL bytes count.
TEST(OutputEnd, HandedOverAndStillToComeMakeTheWholeOutput) {
    // 10 000 bytes, 100 of them NUL.
    pipeCtrl ctrl("/bin/sh", "-c \"head -c 9900 /dev/zero | tr -c x x; head -c 100 /dev/zero\"",
                  collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    ASSERT_TRUE(waitUntil([&] { return !ctrl.reapChildUnlessRunning(); }));
    EXPECT_EQ(ctrl.outputHandedOver() + ctrl.outputNotHandedOver(), 10'000u);
    EXPECT_EQ(ctrl.outputHandedOver(), 0u);
    ASSERT_EQ(ctrl.readAvailable(), 0);
    EXPECT_EQ(ctrl.outputHandedOver(), pipeCtrl::chunkSize);
    EXPECT_EQ(ctrl.outputHandedOver() + ctrl.outputNotHandedOver(), 10'000u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ctrl.readAvailable(), 0);
    }
    EXPECT_EQ(ctrl.outputHandedOver(), 10'000u);
    EXPECT_EQ(ctrl.outputNotHandedOver(), 0u);
}

} // namespace
