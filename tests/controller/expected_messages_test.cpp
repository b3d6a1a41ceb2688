// The texts that the other tests expect, as they read them from the controller, written out word
// for word: a message changed by mistake fails here even where a test only compares the message
// with the controller's own table.

#include "ExpectedMessages.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Holds each text of the expected namespace against a literal typed out here, so the two copies
// can only change together. A table row pairs a value taken from that namespace with its literal,
// and one parameterized test compares them row by row. Pieces that take a name, a number or a
// further text are called with sample arguments, so the literal also fixes where the argument
// lands.
struct ExpectedText {
    const char* name;
    std::string expected;
    // Must not be null: the comparison with the std::string beside it reads it as text up to its
    // terminator.
    const char* literal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExpectedText.
void PrintTo(const ExpectedText& row, std::ostream* out) {
    *out << row.name;
}

// Texts that begin with a space are made to follow a finished sentence: notOpened("a.txt", "
// Powód.") adds its second argument unchanged and gives "Błąd otwarcia pliku 'a.txt'. Powód.". The
// rows inside the #ifndef are compiled, and so tested, on POSIX only.
const ExpectedText expectedTexts[] = {
    {"WriteFailed", expected::writeFailed, "Błąd zapisu do standardowego wejścia procesu."},
    {"TransferCancelled", expected::transferCancelled, "Przerwano przesyłanie pliku."},
    {"ExecutableNotFound", expected::executableNotFound, "Nie znaleziono pliku wykonywalnego."},
    {"ProcessNotCreated", expected::processNotCreated, "Bład tworzenia procesu."},
    {"NoFileChosen", expected::noFileChosen, "Nie wybrano pliku poleceń."},
    {"FileMissing", expected::fileMissing("a b.txt"), "Plik wejściowy 'a b.txt' nie istnieje"},
    {"ReadFailed", expected::readFailed("a.txt"), "Błąd odczytu pliku 'a.txt'."},
    {"NotOpened", expected::notOpened("a.txt", " Powód."), "Błąd otwarcia pliku 'a.txt'. Powód."},
    {"NotFound", expected::notFound("ls -l"), " Nie znaleziono pliku 'ls -l'."},
    {"Meant", expected::meant("/bin/ls"), " Czy chodziło o '/bin/ls'?"},
    {"Folder", expected::folder, " To jest folder, a nie plik."},
    {"Fifo", expected::fifo, " To jest potok nazwany (FIFO), a nie zwykły plik."},
    {"Device", expected::device, " To jest urządzenie, a nie zwykły plik."},
    {"Socket", expected::socket, " To jest gniazdo, a nie zwykły plik."},
    {"Locked", expected::locked, " Plik jest zablokowany przez inny proces."},
    {"AlreadyStarted", expected::alreadyStarted,
     " Poprzedni proces nie został zatrzymany: najpierw trzeba go zatrzymać."},
    {"NotStarted", expected::notStarted, " Proces nie został uruchomiony."},
    {"InputClosed", expected::inputClosed, " Wejście procesu zostało zamknięte."},
    {"ExitedWith", expected::exitedWith(3), " Proces zakończył działanie (kod 3)."},
#ifndef _WIN32
    {"NoPermission", expected::noPermission, " Brak uprawnień."},
    {"NoSuchFile", expected::noSuchFile, " Nie ma takiego pliku ani folderu."},
    {"SymlinkLoop", expected::symlinkLoop,
     " Zbyt wiele dowiązań symbolicznych po drodze, być może zapętlonych."},
    {"ProgramBusy", expected::programBusy,
     " Plik programu jest otwarty do zapisu przez inny proces."},
    {"IoError", expected::ioError, " Błąd wejścia-wyjścia urządzenia."},
    {"TooManyOpenFiles", expected::tooManyOpenFiles, " Program ma otwartych zbyt wiele plików."},
    {"PipeClosed", expected::pipeClosed, " Drugi koniec potoku został zamknięty."},
    {"ArgumentsTooLong", expected::argumentsTooLong, " Za długa lista argumentów."},
    {"NotPermitted", expected::notPermitted, " Operacja niedozwolona."},
#endif
};

class ExpectedTexts : public testing::TestWithParam<ExpectedText> {};

TEST_P(ExpectedTexts, ReadWordForWord) {
    EXPECT_EQ(GetParam().expected, GetParam().literal);
}

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, ExpectedTexts, testing::ValuesIn(expectedTexts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
