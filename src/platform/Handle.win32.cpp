#include "Handle.h"

#include <windows.h>

namespace platform {

std::string systemText(int cause) {
    // The wide texts, turned into UTF-8: the ANSI ones could not hold every language's letters.
    wchar_t* wide = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(cause), 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text;
    if (length > 0) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr,
                                               0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size,
                              nullptr, nullptr);
    }
    ::LocalFree(wide);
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
