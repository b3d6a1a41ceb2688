/*
 * Looks up, finds, opens and measures files through the wide-character system calls, turning UTF-8
 * paths to UTF-16 on the way in and found paths back on the way out. Failures come back as the
 * system's error number within the result. A lookup holds nothing open, so the path may name
 * something else by the time it is opened; the open therefore makes its own checks.
 */
#include "File.h"

#include "WideText.win32.h"

#include <windows.h>

namespace platform {

FoundFile lookUpFile(const std::string& path) {
    if (path.empty()) {
        return {FileKind::missing, {ERROR_FILE_NOT_FOUND}};
    }
    const DWORD attributes = ::GetFileAttributesW(wideFromUtf8(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD cause = ::GetLastError();
        const bool missing = cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND ||
                             cause == ERROR_INVALID_NAME || cause == ERROR_FILENAME_EXCED_RANGE;
        return {missing ? FileKind::missing : FileKind::unreachable, {static_cast<int>(cause)}};
    }
    return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular,
            {}};
}

std::string findInSearchPath(const std::string& name) {
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos) {
        return {};
    }
    wchar_t found[MAX_PATH];
    // The extension is added only to a name that has none. When the buffer is too small, the
    // result is the size needed, so a length of MAX_PATH or more means that found holds no path.
    const DWORD length =
        ::SearchPathW(nullptr, wideFromUtf8(name).c_str(), L".exe", MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? utf8FromWide({found, length}) : std::string();
}

OpenedFile openExclusiveForReading(const std::string& path) {
    // Share mode 0: the open fails while anyone else holds the file, and nobody else can open
    // it until it is closed.
    const HANDLE opened = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_READONLY, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD cause = ::GetLastError();
        return {{}, {static_cast<int>(cause)}, cause == ERROR_SHARING_VIOLATION};
    }
    // Owned from here on, so that refusing a device below also closes it.
    OwnedHandle file(opened);
    // A device (CON, a named pipe) could make a read wait for ever.
    if (::GetFileType(file.native()) != FILE_TYPE_DISK) {
        return {{}, {ERROR_NOT_SUPPORTED}};
    }
    return {std::move(file), {}};
}

FileSize fileSize(Handle file) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) == 0) {
        return {0, {static_cast<int>(::GetLastError())}};
    }
    return {size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0, {}};
}

} // namespace platform
