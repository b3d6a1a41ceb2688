#include "Messages.h"

namespace messages {

std::string messageFor(int code, const std::string& fileName) {
    switch (code) {
    case -1:
        return "Bład tworzenia procesu.";
    case -2:
        return "Nie znaleziono pliku wykonywalnego.";
    case -3:
        return "Błąd zamknięcia pipe-u czytania standartowego wejścia procesu.";
    case -4:
        return "Błąd zamknięcia pipe-u zapisywania standartowego wyjścia procesu.";
    case -5:
        return "Niezdefiniowany wskaźiik funkcji przechwytującej.";
    case -6:
        return "Błąd tworzenia pipe-u dla wyjścia.";
    case -7:
        return "Błąd tworzenia pipe-u dla wejścia.";
    case -8:
        return "Błąd ustawiania flagi dziedziczenia dla wyjścia.";
    case -9:
        return "Błąd ustawiania flagi dziedziczenia dla wejścia.";
    case -10:
        return "Plik wejściowy '" + fileName + "' nie istnieje";
    case -11:
        return "Błąd otwarcia pliku '" + fileName + "'.";
    case -12:
        return "Nie wybrano pliku poleceń.";
    case -13:
        return "Błąd przy zakańczaniu procesu.";
    case -14:
        return "Błąd zapisu do standardowego wejścia procesu.";
    case -15:
        return "Przerwano przesyłanie pliku.";
    case -16:
        return "Nie odebrano całego wyjścia procesu.";
    case -17:
        return "Błąd przerywania procesu.";
    default:
        return "Nie zdefiniowany kod błędu: " + std::to_string(code);
    }
}

std::string groupedDigits(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t end = digits.size(); end > 3; end -= 3) {
        digits.insert(end - 3, 1, ' ');
    }
    return digits;
}

std::string sentText(std::uint64_t sent, std::uint64_t total) {
    return " Wysłano " + groupedDigits(sent) + " z " + groupedDigits(total) + " bajtów.";
}

std::string droppedText(std::uint64_t dropped) {
    return " Pominięto " + groupedDigits(dropped) + " bajtów wyjścia.";
}

std::string spawnFailureText(const platform::SpawnedChild& child) {
    switch (child.failure) {
    case platform::SpawnFailure::unclosedQuote:
        return " Niezamknięty cudzysłów w parametrach.";
    case platform::SpawnFailure::noExecutePermission:
        return " Brak prawa do wykonania pliku.";
    case platform::SpawnFailure::notAProgram:
        return " Plik nie jest programem.";
    case platform::SpawnFailure::none:
    case platform::SpawnFailure::other:
        break;
    }
    return causeText(child.cause);
}

std::string causeText(int cause) {
    const std::string text = cause != 0 ? platform::systemText(cause) : "";
    return text.empty() ? "" : " " + text + ".";
}

std::string endingText(const platform::ChildEnd& end, const std::string& who) {
    const std::string value = std::to_string(end.value);
    const std::string process = who.empty() ? " Proces" : " Proces " + who;
    switch (end.way) {
    case platform::ChildEnd::Way::exitCode:
        return process + " zakończył działanie (kod " + value + ").";
    case platform::ChildEnd::Way::signal: {
        const std::string name = platform::signalName(end.value);
        return process + " zakończony sygnałem " + value + (name.empty() ? "" : " (" + name + ")") +
               ".";
    }
    case platform::ChildEnd::Way::terminated:
        return process + " został zakończony.";
    case platform::ChildEnd::Way::unknown:
        break;
    }
    return {};
}

} // namespace messages
