#include "Handle.h"

#include "WideText.win32.h"

#include <windows.h>

namespace platform {

namespace {

// The system's text of `cause` in `language` (0: the system's own order of languages), UTF-8.
std::string messageIn(DWORD language, int cause) {
    wchar_t* wide = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(cause), language, reinterpret_cast<wchar_t*>(&wide), 0,
        nullptr);
    std::string text = length > 0 ? utf8FromWide({wide, length}) : std::string();
    ::LocalFree(wide);
    return text;
}

} // namespace

std::string systemText(int cause) {
    // The wide texts, turned into UTF-8: the ANSI ones could not hold every language's letters.
    // The user's language first, as the window speaks it; a system without its texts falls
    // back to its own order.
    std::string text = messageIn(::GetUserDefaultUILanguage(), cause);
    if (text.empty()) {
        text = messageIn(0, cause);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

Status closeHandle(Handle handle) {
    if (handle == noHandle) {
        return {ERROR_INVALID_HANDLE};
    }
    if (::CloseHandle(handle) == 0) {
        return {static_cast<int>(::GetLastError())};
    }
    return {};
}

} // namespace platform
