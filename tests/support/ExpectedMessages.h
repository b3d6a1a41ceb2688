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

inline std::string readFailed(const std::string& file) {
    return "Błąd odczytu pliku '" + file + "'.";
}

// What -2 adds: the name as given, and where the search path holds a program of that name.
inline std::string notFound(const std::string& name) {
    return " Nie znaleziono pliku '" + name + "'.";
}
inline std::string meant(const std::string& path) {
    return " Czy chodziło o '" + path + "'?";
}

// What a path names when it is no file to read or to run.
inline const std::string folder = " To jest folder, a nie plik.";
inline const std::string fifo = " To jest potok nazwany (FIFO), a nie zwykły plik.";
inline const std::string device = " To jest urządzenie, a nie zwykły plik.";
inline const std::string socket = " To jest gniazdo, a nie zwykły plik.";
inline const std::string locked = " Plik jest zablokowany przez inny proces.";
inline const std::string alreadyStarted =
    " Poprzedni proces nie został zatrzymany: najpierw trzeba go zatrzymać.";

#ifndef _WIN32
// The system's causes that a user meets, as the messages tell them on POSIX.
inline const std::string noPermission = " Brak uprawnień.";
inline const std::string noSuchFile = " Nie ma takiego pliku ani folderu.";
inline const std::string symlinkLoop =
    " Zbyt wiele dowiązań symbolicznych po drodze, być może zapętlonych.";
inline const std::string programBusy = " Plik programu jest otwarty do zapisu przez inny proces.";
inline const std::string ioError = " Błąd wejścia-wyjścia urządzenia.";
inline const std::string tooManyOpenFiles = " Program ma otwartych zbyt wiele plików.";
inline const std::string pipeClosed = " Drugi koniec potoku został zamknięty.";
inline const std::string argumentsTooLong = " Za długa lista argumentów.";
inline const std::string notPermitted = " Operacja niedozwolona.";
#endif

// What a message adds to tell the system's cause: its text as a sentence.
inline std::string cause(int number) {
    return " " + platform::systemText(number) + ".";
}

// Why closing a handle that is not open fails.
#ifdef _WIN32
inline constexpr int badHandle = 6; // ERROR_INVALID_HANDLE
#else
inline constexpr int badHandle = EBADF;
#endif

inline std::string notOpened(const std::string& file, const std::string& why) {
    return "Błąd otwarcia pliku '" + file + "'." + why;
}

inline std::string openFailed(const std::string& file, int why) {
    return notOpened(file, cause(why));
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
