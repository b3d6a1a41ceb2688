// The controller's texts, each as the user reads it: the message of every code and the pieces
// that tell a failure's circumstances.

#include "Codes.h"
#include "Messages.h"

#include <climits>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Checks the message functions in two ways. A table pairs a call with the exact text it must give,
// and one parameterized test makes the call and compares. Two further tests cover what a fixed
// literal cannot: the text for a system cause, which is compared with what the platform layer
// returns, and the code table, which is walked entry by entry so that a newly added code is
// checked without a new row here.
struct TextCase {
    const char* name;
    // A callable rather than a finished string, so the text is built while the test runs and not
    // while the table is initialized. It also lets constants and function results share one
    // column.
    std::function<std::string()> text;
    std::string expected;
};

void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.name;
}

// Sets only the two fields given here, the rest of SpawnedChild keeps its defaults. The default
// cause of 0 stands for no cause, for which causeText gives an empty string.
platform::SpawnedChild failedWith(platform::SpawnFailure failure, int cause = 0) {
    platform::SpawnedChild child;
    child.failure = failure;
    child.cause = cause;
    return child;
}

using messages::messageFor;
using Way = platform::ChildEnd::Way;

// UndefinedBeyondTheTable takes its code from the table's size: with 18 entries it asks for -19
// and expects "-19" in the text. This needs the codes to run from -1 down without gaps. The size
// is cast to int before the minus, as negating the unsigned size would wrap. INT_MIN is there
// because its negation does not fit an int.
const TextCase textCases[] = {
    {"ProcessNotCreated", [] { return messageFor(-1, ""); }, "Bład tworzenia procesu."},
    {"ExecutableNotFound", [] { return messageFor(-2, "x"); },
     "Nie znaleziono pliku wykonywalnego."},
    {"InputFileMissingQuotesTheName", [] { return messageFor(-10, "a b.txt"); },
     "Plik wejściowy 'a b.txt' nie istnieje"},
    {"InputFileNotOpenedQuotesTheName", [] { return messageFor(-11, "a.txt"); },
     "Błąd otwarcia pliku 'a.txt'."},
    {"WriteToChild", [] { return messageFor(-14, ""); },
     "Błąd zapisu do standardowego wejścia procesu."},
    {"TransferCancelled", [] { return messageFor(-15, ""); }, "Przerwano przesyłanie pliku."},
    {"OutputDropped", [] { return messageFor(-16, ""); }, "Nie odebrano całego wyjścia procesu."},
    {"InterruptFailed", [] { return messageFor(-17, ""); }, "Błąd przerywania procesu."},
    {"CloseInputPipe", [] { return messageFor(-3, ""); },
     "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu."},
    {"CloseOutputPipe", [] { return messageFor(-4, ""); },
     "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu."},
    {"NoCaptureFunction", [] { return messageFor(-5, ""); },
     "Niezdefiniowany wskaźiik funkcji przechwytującej."},
    {"CreateOutputPipe", [] { return messageFor(-6, ""); }, "Błąd tworzenia pipe-u dla wyjścia."},
    {"CreateInputPipe", [] { return messageFor(-7, ""); }, "Błąd tworzenia pipe-u dla wejścia."},
    {"OutputNotPrivate", [] { return messageFor(-8, ""); },
     "Błąd ustawiania flagi dziedziczenia dla wyjścia."},
    {"InputNotPrivate", [] { return messageFor(-9, ""); },
     "Błąd ustawiania flagi dziedziczenia dla wejścia."},
    {"NoInputFileChosenIgnoresTheName", [] { return messageFor(-12, "a.txt"); },
     "Nie wybrano pliku poleceń."},
    {"EndingProcess", [] { return messageFor(-13, ""); }, "Błąd przy zakańczaniu procesu."},
    {"InputFileNotReadQuotesTheName", [] { return messageFor(-18, "a.txt"); },
     "Błąd odczytu pliku 'a.txt'."},
    // An empty name leaves the quotes side by side; any other is quoted as it stands.
    {"InputFileMissingWithoutName", [] { return messageFor(-10, ""); },
     "Plik wejściowy '' nie istnieje"},
    {"InputFileNotOpenedWithoutName", [] { return messageFor(-11, ""); },
     "Błąd otwarcia pliku ''."},
    {"NameQuotedAsItStands", [] { return messageFor(-10, "it's <b>%s</b> {}"); },
     "Plik wejściowy 'it's <b>%s</b> {}' nie istnieje"},
    {"UndefinedBeyondTheTable",
     [] { return messageFor(-static_cast<int>(pipe_errors::codeMessages.size()) - 1, ""); },
     "Nie zdefiniowany kod błędu: -" + std::to_string(pipe_errors::codeMessages.size() + 1)},
    {"UndefinedLowest", [] { return messageFor(INT_MIN, ""); },
     "Nie zdefiniowany kod błędu: " + std::to_string(INT_MIN)},
    {"UndefinedPositive", [] { return messageFor(1, ""); }, "Nie zdefiniowany kod błędu: 1"},
    {"UndefinedIgnoresTheName", [] { return messageFor(3, "a.txt"); },
     "Nie zdefiniowany kod błędu: 3"},
    {"UndefinedZero", [] { return messageFor(0, ""); }, "Nie zdefiniowany kod błędu: 0"},

    {"DigitsBelowAThousandStayWhole", [] { return messages::groupedDigits(999); }, "999"},
    {"DigitsZero", [] { return messages::groupedDigits(0); }, "0"},
    {"DigitsGroupedByThree", [] { return messages::groupedDigits(67108864); }, "67 108 864"},
    {"DigitsOfAWholeThousand", [] { return messages::groupedDigits(1000); }, "1 000"},
    {"DigitsOfTheLargestCount", [] { return messages::groupedDigits(UINT64_MAX); },
     "18 446 744 073 709 551 615"},
    {"Sent", [] { return messages::sentText(65536, 1048577); },
     " Wysłano 65 536 z 1 048 577 bajtów."},
    {"Dropped", [] { return messages::droppedText(1234567); },
     " Pominięto 1 234 567 bajtów wyjścia."},

    {"UnclosedQuote",
     [] { return messages::spawnFailureText(failedWith(platform::SpawnFailure::unclosedQuote)); },
     " Niezamknięty cudzysłów w parametrach."},
    {"NoExecutePermission",
     [] {
         // The cause of 13 must leave no trace: for this failure the expected text is the fixed
         // sentence alone.
         return messages::spawnFailureText(
             failedWith(platform::SpawnFailure::noExecutePermission, 13));
     },
     " Brak prawa do wykonania pliku."},
    {"NotAProgram",
     [] { return messages::spawnFailureText(failedWith(platform::SpawnFailure::notAProgram)); },
     " Plik nie jest programem."},
    {"OtherFailureWithoutCause",
     [] { return messages::spawnFailureText(failedWith(platform::SpawnFailure::other)); }, ""},
    {"NoCause", [] { return messages::causeText(0); }, ""},

    {"EndedWithExitCode",
     [] {
         return messages::endingText({Way::exitCode, 3});
     },
     " Proces zakończył działanie (kod 3)."},
    {"EndedWithExitCodeZero",
     [] {
         // Exit code 0 is reported like any other, not taken for nothing to tell.
         return messages::endingText({Way::exitCode, 0});
     },
     " Proces zakończył działanie (kod 0)."},
#ifndef _WIN32
    {"EndedBySignal",
     [] {
         return messages::endingText({Way::signal, SIGKILL});
     },
     " Proces zakończony sygnałem 9 (SIGKILL)."},
    {"EndedBySignalWithoutName",
     [] {
         // For a number without a known name the brackets are left out altogether, not left empty.
         return messages::endingText({Way::signal, 200});
     },
     " Proces zakończony sygnałem 200."},
#endif
    {"EndedByRequest",
     [] {
         return messages::endingText({Way::terminated, 0});
     },
     " Proces został zakończony."},
    {"EndedUnknown",
     [] {
         // An empty text, so a message that it is added to stays as it was.
         return messages::endingText({Way::unknown, 0});
     },
     ""},

    {"NotStarted", [] { return messages::notStartedText; }, " Proces nie został uruchomiony."},
    {"InputClosed", [] { return messages::inputClosedText; },
     " Wejście procesu zostało zamknięte."},
    {"NotRunning", [] { return messages::notRunningText; }, " Proces nie działa."},
};

class Texts : public testing::TestWithParam<TextCase> {};

TEST_P(Texts, ReadAsTheUserSeesThem) {
    // The left side runs the row's callable, the right side is the literal it has to match in
    // full.
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, Texts, testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cause with a text of the system's own: a space before it and a full stop after it, none
// doubled.
TEST(Messages, ACauseIsTheSystemsTextAsASentence) {
#ifdef _WIN32
    const int cause = 5; // ERROR_ACCESS_DENIED
#else
    // Causes are numbered by the platform, errno values here and Windows error codes in the other
    // branch, so each needs its own constant.
    const int cause = EACCES;
#endif
    const std::string text = messages::causeText(cause);
    // Three characters are the least that a space, a text and a full stop can take. The check is
    // fatal because the lines below index from both ends of the string.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.front(), ' ');
    EXPECT_EQ(text.back(), '.');
    // Needed beside the next comparison: if systemText itself ended in a full stop, both sides
    // there would carry two and still be equal.
    EXPECT_NE(text[text.size() - 2], '.');
    EXPECT_EQ(text, " " + platform::systemText(cause) + ".");
    // A failure of kind other has no sentence of its own, so the cause's text must come through
    // unchanged.
    EXPECT_EQ(messages::spawnFailureText(failedWith(platform::SpawnFailure::other, cause)), text);
}

// Every code of the table has a message of its own, which quotes the file name where the table
// says so and nowhere else.
TEST(CodeTable, GivesEveryCodeAMessageOfItsOwn) {
    // Collects the texts met so far: insert reports false in second for a text already there,
    // which is how two codes with the same message are found.
    std::set<std::string> seen;
    for (const auto& [code, message] : pipe_errors::codeMessages) {
        // The name is passed for every code, also for those that ignore it, so that a name quoted
        // where it should not be shows up below.
        const std::string text = messageFor(code, "NAME");
        // This is how the fallback for unknown codes begins, so the check fails if messageFor does
        // not find a code that the table lists.
        EXPECT_FALSE(text.starts_with("Nie zdefiniowany")) << code;
        EXPECT_TRUE(seen.insert(text).second) << code << " repeats " << text;
        EXPECT_EQ(text.find("{}"), std::string::npos) << code;
        // Compares two yes-or-no answers, so it fails both when a {} in the table does not become
        // the quoted name and when the name appears without one. For -10 both are true, the text
        // being "Plik wejściowy 'NAME' nie istnieje".
        EXPECT_EQ(text.find("'NAME'") != std::string::npos, message.find("{}") != message.npos)
            << code;
    }
}

} // namespace
