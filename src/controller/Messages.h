#pragma once

// Every text that the controller puts into its messages: the message of each code, and the
// pieces that tell a failure's circumstances after it. All of them are UTF-8.

#include "platform/File.h"
#include "platform/Process.h"

#include <cstdint>
#include <string>

namespace messages {

// The message of `code`; -10 and -11 quote `fileName` as it is. A code without a message of its
// own gets "Nie zdefiniowany kod błędu: " and its number.
std::string messageFor(int code, const std::string& fileName);

// The number in decimal, its digits grouped by three with a space: "67 108 864".
std::string groupedDigits(std::uint64_t number);

// How much of a line or file reached the child's input pipe: " Wysłano 1 024 z 4 096 bajtów.".
std::string sentText(std::uint64_t sent, std::uint64_t total);

// How much of the child's output was left untaken: " Pominięto 1 024 bajtów wyjścia.".
std::string droppedText(std::uint64_t dropped);

// Why the child could not be started, as the end of the message of -1; empty when not known.
std::string spawnFailureText(const platform::SpawnedChild& child);

// The system's cause of a failure, as the end of a message: " " and its text and a full stop;
// empty for 0 or a cause without a text.
std::string causeText(int cause);

// How the child ended: " Proces zakończył działanie (kod 3)." or, for a signal,
// " Proces zakończony sygnałem 9 (SIGKILL)."; " Proces został zakończony." for a child that was
// ended at once on Windows; empty when someone else has reaped it. A `who` names the process
// after "Proces": " Proces sleep (PID 12) zakończył działanie (kod 0).".
std::string endingText(const platform::ChildEnd& end, const std::string& who = {});

// Why a program or a file to send cannot be used though something is there: what it is (a
// folder, a FIFO, a device, a socket), or the cause that kept it from being reached.
std::string notAFileText(const platform::FoundFile& found);

// The end of -2: " Nie znaleziono pliku 'NAME'.", and " Czy chodziło o 'PATH'?" when the search
// path holds a program of that name.
std::string programNotFoundText(const std::string& name, const std::string& inSearchPath);

// The end of -11 for a file that another process holds.
inline const std::string lockedText = " Plik jest zablokowany przez inny proces.";

// The end of -1 for a start while the previous child has not been stopped.
inline const std::string alreadyStartedText =
    " Poprzedni proces nie został zatrzymany: najpierw trzeba go zatrzymać.";

// The ends of -14 and -17 when there is no child to write to or to interrupt.
inline const std::string notStartedText = " Proces nie został uruchomiony.";
inline const std::string inputClosedText = " Wejście procesu zostało zamknięte.";
inline const std::string notRunningText = " Proces nie działa.";
// The message of -15 for a line, in place of the one for a file.
inline const std::string lineCancelledText = "Przerwano wysyłanie wiersza.";
// The end of -16 when processes that the child left behind go on writing to its output.
inline const std::string leftoversWriteText =
    " Procesy pozostawione przez proces nadal piszą na jego wyjście.";

} // namespace messages
