#include "File.h"

#include "WideText.win32.h"

#include <windows.h>

namespace platform {

bool fileExists(const std::string& path) {
    const DWORD attributes =
        path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

OpenedFile openExclusiveForReading(const std::string& path) {
    // Share mode 0: the open fails while anyone else holds the file, and nobody else can open
    // it until it is closed.
    const HANDLE file = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {noHandle, {static_cast<int>(::GetLastError())}};
    }
    // A device (CON, a named pipe) could make a read wait for ever.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return {noHandle, {ERROR_NOT_SUPPORTED}};
    }
    return {file, {}};
}

FileSize fileSize(Handle file) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) == 0) {
        return {0, {static_cast<int>(::GetLastError())}};
    }
    return {size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0, {}};
}

} // namespace platform
