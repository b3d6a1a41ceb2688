// Prints what a Windows program carries as resources, as the system reads them: its manifest,
// then each text of its version resource as NAME=VALUE, and its file version as numbers.
#include <cstdio>
#include <string>
#include <windows.h>

namespace {

// Must run while `program` is still loaded. A program without this resource gets a "none" line and
// is not treated as an error.
void printManifest(HMODULE program) {
    const HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (found == nullptr) {
        std::puts("manifest: none");
        return;
    }
    // The bytes belong to the loaded module, so nothing is freed here. They carry no terminating
    // zero, hence the explicit size for fwrite.
    const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
    std::fwrite(bytes, 1, ::SizeofResource(program, found), stdout);
    std::puts("");
}

void printVersion(const wchar_t* path) {
    const DWORD size = ::GetFileVersionInfoSizeW(path, nullptr);
    std::string info(size, '\0');
    // A size of 0 means no version data could be found; testing it first keeps the read from
    // running on an empty buffer.
    if (size == 0 || ::GetFileVersionInfoW(path, 0, size, info.data()) == 0) {
        std::puts("version: none");
        return;
    }
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName",
                                L"FileDescription", L"LegalCopyright", L"OriginalFilename"}) {
        // Only texts under this one language and code page key are found; a name missing there
        // prints no line.
        const std::wstring key = std::wstring(L"\\StringFileInfo\\041504B0\\") + name;
        // Will point into `info`, so it is valid only as long as that buffer.
        wchar_t* value = nullptr;
        UINT length = 0;
        if (::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) !=
            0) {
            std::printf("%ls=%ls\n", name, value);
        }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) != 0) {
        // Each DWORD packs two 16-bit numbers, high word first: 0x00010002 prints as 1.2.
        std::printf("fixed=%d.%d.%d.%d\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
    }
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) {
        return 2;
    }
    // Mapped as data, so none of the program's code runs.
    const HMODULE program = ::LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr) {
        return 1;
    }
    printManifest(program);
    ::FreeLibrary(program);
    // Reads by path, not through the module, but needs `argv` still allocated.
    printVersion(argv[1]);
    ::LocalFree(argv);
    return 0;
}
