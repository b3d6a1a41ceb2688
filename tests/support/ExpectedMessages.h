#pragma once

// The controller's messages as the tests expect them, word for word, so that a test reads as the
// message it checks and a changed text is changed here once.

#include "platform/Handle.h"

#include <cerrno>
#include <string>

namespace expected {

inline const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";
inline const std::string transferCancelled = "Przerwano przesyłanie pliku.";
inline const std::string executableNotFound = "Nie znaleziono pliku wykonywalnego.";
inline const std::string processNotCreated = "Bład tworzenia procesu.";
inline const std::string noFileChosen = "Nie wybrano pliku poleceń.";

inline std::string fileMissing(const std::string& file) {
    return "Plik wejściowy '" + file + "' nie istnieje";
}

// What a message adds to tell the system's cause: its text as a sentence.
inline std::string cause(int number) {
    return " " + platform::systemText(number) + ".";
}

// Why a file held by another program cannot be opened for sending.
#ifdef _WIN32
inline constexpr int heldByAnother = 32; // ERROR_SHARING_VIOLATION
#else
inline constexpr int heldByAnother = EWOULDBLOCK;
#endif

inline std::string openFailed(const std::string& file, int why) {
    return "Błąd otwarcia pliku '" + file + "'." + cause(why);
}

// What a failed or cancelled send adds: how much of the total reached the child, both written
// as the messages group their digits ("1 048 576").
inline std::string sent(const std::string& bytes, const std::string& total) {
    return " Wysłano " + bytes + " z " + total + " bajtów.";
}

// What a refused send adds without a child to take it.
inline const std::string notStarted = " Proces nie został uruchomiony.";
inline const std::string inputClosed = " Wejście procesu zostało zamknięte.";

// What a message adds once the child has ended: its exit code, or the signal that ended it.
inline std::string exitedWith(int code) {
    return " Proces zakończył działanie (kod " + std::to_string(code) + ").";
}
inline std::string killedBy(int signal, const std::string& name) {
    return " Proces zakończony sygnałem " + std::to_string(signal) + " (" + name + ").";
}

} // namespace expected
