/*
 * Builds the wording of the controller's messages as new strings and keeps no state between calls.
 * messageFor gives the main sentence for a code; the other functions, apart from groupedDigits,
 * give pieces to append after it. Each piece starts with its own space or is empty, so a caller
 * can add it without checking. causeText is the shared fallback where spawnFailureText and
 * notAFileText have no wording of their own.
 */
#include "Messages.h"

#include "Codes.h"

namespace messages {

std::string messageFor(int code, const std::string& fileName) {
    const auto& table = pipe_errors::codeMessages;
    // Code -1 is the first entry, so -3 reads index 2. Widening before the negation matters for
    // the smallest int, whose negation would overflow.
    if (code >= 0 || static_cast<std::size_t>(-static_cast<long long>(code)) > table.size()) {
        return "Nie zdefiniowany kod błędu: " + std::to_string(code);
    }
    std::string message(table[static_cast<std::size_t>(-code) - 1].message);
    // Only the first {} is filled, and braces inside the file name stay as they are.
    if (const std::size_t name = message.find("{}"); name != std::string::npos) {
        message.replace(name, 2, fileName);
    }
    return message;
}

std::string groupedDigits(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Going from the right keeps the positions still to come unshifted: 1234567 gets a space at 4,
    // then at 1, and the loop stops. Three digits or fewer stay whole, without a leading space.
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
    // Reached only for failures without a fixed sentence; with a cause of 0 nothing is added.
    return causeText(child.cause);
}

std::string causeText(int cause) {
    const std::string text = cause != 0 ? platform::systemText(cause) : "";
    return text.empty() ? "" : " " + text + ".";
}

std::string notAFileText(const platform::FoundFile& found) {
    switch (found.kind) {
    case platform::FileKind::directory:
        return " To jest folder, a nie plik.";
    case platform::FileKind::fifo:
        return " To jest potok nazwany (FIFO), a nie zwykły plik.";
    case platform::FileKind::device:
        return " To jest urządzenie, a nie zwykły plik.";
    case platform::FileKind::socket:
        return " To jest gniazdo, a nie zwykły plik.";
    case platform::FileKind::regular:
    case platform::FileKind::missing:
    case platform::FileKind::unreachable:
        break;
    }
    // No wrong kind to name here, so the lookup's own status has to explain the failure.
    return causeText(found.status.cause);
}

std::string programNotFoundText(const std::string& name, const std::string& inSearchPath) {
    if (name.empty()) {
        return {};
    }
    return " Nie znaleziono pliku '" + name + "'." +
           (inSearchPath.empty() ? "" : " Czy chodziło o '" + inSearchPath + "'?");
}

std::string endingText(const platform::ChildEnd& end, const std::string& who) {
    const std::string value = std::to_string(end.value);
    const std::string process = who.empty() ? " Proces" : " Proces " + who;
    switch (end.way) {
    case platform::ChildEnd::Way::exitCode:
        return process + " zakończył działanie (kod " + value + ").";
    case platform::ChildEnd::Way::signal: {
        // A signal that has no name is told by its number alone.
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
