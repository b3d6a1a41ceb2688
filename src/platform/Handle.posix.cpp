#include "Handle.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string_view>
#include <unistd.h>

namespace platform {

std::string systemText(int cause) {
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
