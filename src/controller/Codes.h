#pragma once

// The codes that the controller's operations return on failure, and the message of each: one
// table, which Messages.cpp reads and the tests read too. A message quotes the file name where
// it holds "{}".

#include <array>
#include <string_view>

namespace pipe_errors {

enum Code : int {
    processNotCreated = -1,
    executableNotFound = -2,
    closeInputPipe = -3,
    closeOutputPipe = -4,
    noCaptureFunction = -5,
    createOutputPipe = -6,
    createInputPipe = -7,
    outputNotPrivate = -8,
    inputNotPrivate = -9,
    inputFileMissing = -10,
    inputFileNotOpened = -11,
    noInputFileChosen = -12,
    endingProcess = -13,
    writeToChild = -14,
    transferCancelled = -15,
    outputDropped = -16,
    interruptFailed = -17,
    inputFileNotRead = -18,
};

struct CodeMessage {
    Code code;
    std::string_view message;
};

inline constexpr std::array codeMessages{
    CodeMessage{processNotCreated, "Bład tworzenia procesu."},
    CodeMessage{executableNotFound, "Nie znaleziono pliku wykonywalnego."},
    CodeMessage{closeInputPipe, "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu."},
    CodeMessage{closeOutputPipe,
                "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu."},
    CodeMessage{noCaptureFunction, "Niezdefiniowany wskaźiik funkcji przechwytującej."},
    CodeMessage{createOutputPipe, "Błąd tworzenia pipe-u dla wyjścia."},
    CodeMessage{createInputPipe, "Błąd tworzenia pipe-u dla wejścia."},
    CodeMessage{outputNotPrivate, "Błąd ustawiania flagi dziedziczenia dla wyjścia."},
    CodeMessage{inputNotPrivate, "Błąd ustawiania flagi dziedziczenia dla wejścia."},
    CodeMessage{inputFileMissing, "Plik wejściowy '{}' nie istnieje"},
    CodeMessage{inputFileNotOpened, "Błąd otwarcia pliku '{}'."},
    CodeMessage{noInputFileChosen, "Nie wybrano pliku poleceń."},
    CodeMessage{endingProcess, "Błąd przy zakańczaniu procesu."},
    CodeMessage{writeToChild, "Błąd zapisu do standardowego wejścia procesu."},
    CodeMessage{transferCancelled, "Przerwano przesyłanie pliku."},
    CodeMessage{outputDropped, "Nie odebrano całego wyjścia procesu."},
    CodeMessage{interruptFailed, "Błąd przerywania procesu."},
    CodeMessage{inputFileNotRead, "Błąd odczytu pliku '{}'."},
};

// The table holds the codes in order, -1 first, without a gap: the message of code -n is at
// n - 1.
constexpr bool inOrder() {
    for (std::size_t at = 0; at < codeMessages.size(); ++at) {
        if (codeMessages[at].code != -static_cast<int>(at + 1)) {
            return false;
        }
    }
    return true;
}
static_assert(inOrder());

} // namespace pipe_errors
