// The controller's error reporting and its state before anything has been started.

#include "ExpectedMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using Access = pipeCtrlTestAccess;

namespace {

struct ErrorCase {
    int code;
    std::string extra;
    std::string fileName;
    std::string message;
};

class SetError : public testing::TestWithParam<ErrorCase> {};

TEST_P(SetError, StoresTheCodesMessageAndReturnsTheCode) {
    const ErrorCase& c = GetParam();
    pipeCtrl ctrl("", "", nullptr);
    EXPECT_EQ(Access::setError(ctrl, c.code, c.extra, c.fileName), c.code);
    EXPECT_EQ(ctrl.getLastError(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetError,
    testing::Values(
        ErrorCase{-1, "", "", "Bład tworzenia procesu."},
        ErrorCase{-2, "", "", "Nie znaleziono pliku wykonywalnego."},
        ErrorCase{-3, "", "", "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu."},
        ErrorCase{-4, "", "", "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu."},
        ErrorCase{-5, "", "", "Niezdefiniowany wskaźiik funkcji przechwytującej."},
        ErrorCase{-6, "", "", "Błąd tworzenia pipe-u dla wyjścia."},
        ErrorCase{-7, "", "", "Błąd tworzenia pipe-u dla wejścia."},
        ErrorCase{-8, "", "", "Błąd ustawiania flagi dziedziczenia dla wyjścia."},
        ErrorCase{-9, "", "", "Błąd ustawiania flagi dziedziczenia dla wejścia."},
        ErrorCase{-10, "", "a.txt", "Plik wejściowy 'a.txt' nie istnieje"},
        ErrorCase{-10, "", "", "Plik wejściowy '' nie istnieje"},
        ErrorCase{-11, "", "a.txt", "Błąd otwarcia pliku 'a.txt'."},
        ErrorCase{-11, "", "", "Błąd otwarcia pliku ''."},
        ErrorCase{-12, "", "a.txt", "Nie wybrano pliku poleceń."},
        ErrorCase{-13, "", "", "Błąd przy zakańczaniu procesu."},
        ErrorCase{-14, "", "", "Błąd zapisu do standardowego wejścia procesu."},
        ErrorCase{-15, "", "", "Przerwano przesyłanie pliku."},
        ErrorCase{0, "", "", "Nie zdefiniowany kod błędu: 0"},
        ErrorCase{-16, "", "", "Nie odebrano całego wyjścia procesu."},
        ErrorCase{-17, "", "", "Błąd przerywania procesu."},
        ErrorCase{-18, "", "a.txt", "Błąd odczytu pliku 'a.txt'."},
        ErrorCase{-19, "", "", "Nie zdefiniowany kod błędu: -19"},
        ErrorCase{3, "", "", "Nie zdefiniowany kod błędu: 3"},
        ErrorCase{-2147483647 - 1, "", "", "Nie zdefiniowany kod błędu: -2147483648"},
        ErrorCase{-2, " (extra)", "", "Nie znaleziono pliku wykonywalnego. (extra)"},
        ErrorCase{-11, "!", "a.txt", "Błąd otwarcia pliku 'a.txt'.!"},
        ErrorCase{7, "x", "", "Nie zdefiniowany kod błędu: 7x"},
        // The name is quoted as it is, whatever it holds.
        ErrorCase{-10, "", "it's <b>%s</b>", "Plik wejściowy 'it's <b>%s</b>' nie istnieje"}));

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

TEST(CloseAll, WithoutPipesStopsAtTheOutputPipe) {
    pipeCtrl ctrl("", "", nullptr);
    EXPECT_EQ(Access::closeAll(ctrl), -4);
    EXPECT_EQ(ctrl.getLastError(),
              "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu." +
                  expected::cause(expected::badHandle));
}

} // namespace
