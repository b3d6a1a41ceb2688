#include "QtRegistryKeys.h"

#include <windows.h>

namespace {

// The key that Qt's file dialog writes its values into, and the keys above it, innermost first.
constexpr const wchar_t* fileDialogKeys[] = {
    L"Software\\QtProject\\OrganizationDefaults\\FileDialog",
    L"Software\\QtProject\\OrganizationDefaults",
    L"Software\\QtProject",
};

bool exists(const wchar_t* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

} // namespace

QtRegistryKeys::QtRegistryKeys() {
    for (const wchar_t* key : fileDialogKeys) {
        if (!exists(key)) {
            addedByRun.emplace_back(key);
        }
    }
}

// RegDeleteKeyW removes a key with its values but not one with keys below it: another
// program's stay, and so does the key above them.
QtRegistryKeys::~QtRegistryKeys() {
    for (const std::wstring& key : addedByRun) {
        RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    }
}
