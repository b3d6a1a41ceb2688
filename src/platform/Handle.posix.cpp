#include "Handle.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

// The causes that a user of the program meets, in the language of its messages; nullptr for the
// others, which keep the system's text.
const char* polishText(int cause) {
    switch (cause) {
    case EACCES:
        return "Brak uprawnień";
    case EPERM:
        return "Operacja niedozwolona";
    case ENOENT:
        return "Nie ma takiego pliku ani folderu";
    case ENOTDIR:
        return "Część ścieżki nie jest folderem";
    case EISDIR:
        return "To jest folder";
    case ELOOP:
        return "Zbyt wiele dowiązań symbolicznych po drodze, być może zapętlonych";
    case ENAMETOOLONG:
        return "Za długa nazwa pliku";
    case ETXTBSY:
        return "Plik programu jest otwarty do zapisu przez inny proces";
    case ENOEXEC:
        return "Nieznany format pliku wykonywalnego";
    case EAGAIN:
        return "Zasób chwilowo niedostępny, spróbuj ponownie";
    case EROFS:
        return "System plików jest tylko do odczytu";
    case ENOSPC:
        return "Brak miejsca na urządzeniu";
    case EDQUOT:
        return "Przekroczono przydział miejsca na dysku";
    case EIO:
        return "Błąd wejścia-wyjścia urządzenia";
    case EMFILE:
        return "Program ma otwartych zbyt wiele plików";
    case ENFILE:
        return "W systemie jest otwartych zbyt wiele plików";
    case ENOMEM:
        return "Brak pamięci";
    case EPIPE:
        return "Drugi koniec potoku został zamknięty";
    case E2BIG:
        return "Za długa lista argumentów";
    default:
        return nullptr;
    }
}

} // namespace

std::string systemText(int cause) {
    if (const char* text = polishText(cause)) {
        return text;
    }
    // The texts come in the encoding of the program's locale; where that is not UTF-8 (or its
    // ASCII subset), the untranslated texts of the C locale are used instead.
    const std::string_view codeset = ::nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") {
        return std::strerror(cause);
    }
    static const locale_t untranslated = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return untranslated != locale_t{} ? ::strerror_l(cause, untranslated) : std::string();
}

Status closeHandle(Handle handle) {
    if (handle < 0) {
        return {EBADF};
    }
    // Linux releases the descriptor even when close reports EINTR; retrying could close a
    // descriptor that another thread has opened meanwhile.
    if (::close(handle) != 0 && errno != EINTR) {
        return {errno};
    }
    return {};
}

} // namespace platform
