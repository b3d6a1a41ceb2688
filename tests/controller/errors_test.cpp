// The controller's error reporting and its state before anything has been started.

#include "ExpectedMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(LastError, HoldsOnlyTheLatestFailure) {
    pipeCtrl ctrl("", "", nullptr);
    ASSERT_EQ(ctrl.start(), -2);
    ASSERT_EQ(ctrl.sendFile(""), -12);
    EXPECT_EQ(ctrl.getLastError(), "Nie wybrano pliku poleceń.");
}

TEST(LastError, IsNotClearedBySuccess) {
    // The child runs until its input ends: the line must not meet a child that has ended already.
    pipeCtrl ctrl(test_support::helper("copy_input"), "", test_support::collect);
    ASSERT_EQ(ctrl.sendFile(""), -12);
    ASSERT_EQ(ctrl.start(), 0);
    EXPECT_EQ(ctrl.sendLine(""), 0);
    EXPECT_EQ(ctrl.getLastError(), "Nie wybrano pliku poleceń.");
}

// A controller holds no handle and no child until it starts one: making it opens nothing.
TEST(FreshController, HoldsNothingUntilItStarts) {
#ifndef _WIN32
    const int descriptors = test_support::openDescriptorCount();
#endif
    pipeCtrl ctrl(test_support::helper("copy_input"), "  -c true", test_support::collect);
#ifndef _WIN32
    EXPECT_EQ(test_support::openDescriptorCount(), descriptors);
#endif
    EXPECT_EQ(ctrl.getLastError(), "");
    EXPECT_EQ(ctrl.getReadDelay(), std::chrono::milliseconds(500));
    EXPECT_EQ(ctrl.processId(), 0u);
    EXPECT_EQ(ctrl.outputHandle(), platform::noHandle);
    EXPECT_FALSE(ctrl.inputOpen());
    EXPECT_FALSE(ctrl.outputOpen());
    EXPECT_FALSE(ctrl.childGroupRuns());
    EXPECT_FALSE(ctrl.reapChildUnlessRunning());
    EXPECT_EQ(ctrl.outputHandedOver(), 0u);
    EXPECT_EQ(ctrl.outputNotHandedOver(), 0u);
    EXPECT_EQ(ctrl.endingText(), "");
}

// Before any start there is no input to close: the code's message, then why.
TEST(FreshController, ClosingTheInputGivesMinus3) {
    pipeCtrl ctrl("", "", nullptr);
    EXPECT_EQ(ctrl.closeInput(), -3);
    EXPECT_EQ(ctrl.getLastError(),
              "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu." +
                  expected::notStarted);
}

} // namespace
