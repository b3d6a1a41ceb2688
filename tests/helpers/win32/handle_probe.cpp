// Tells for each argument, a handle value in hexadecimal, whether that handle is open in this
// process as a pipe: "<VALUE> pipe" or "<VALUE> none", a line each. Without arguments it looks
// at every handle value instead and names the pipes open in it beside its standard handles:
// "other pipes: <VALUE> <VALUE>...", or "other pipes: none".
#include "../../support/ChildIo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

static bool isPipe(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0 && ::GetFileType(handle) == FILE_TYPE_PIPE;
}

static bool isStandard(HANDLE handle) {
    return handle == ::GetStdHandle(STD_INPUT_HANDLE) ||
           handle == ::GetStdHandle(STD_OUTPUT_HANDLE) ||
           handle == ::GetStdHandle(STD_ERROR_HANDLE);
}

// Handle values are multiples of 4; a new process holds few, all of them low.
static std::string otherPipes() {
    std::string list;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (!isStandard(handle) && isPipe(handle)) {
            char text[32];
            std::snprintf(text, sizeof text, " %llx", static_cast<unsigned long long>(value));
            list += text;
        }
    }
    return list.empty() ? " none" : list;
}

int main(int argc, char** argv) {
    if (argc == 1) {
        std::printf("other pipes:%s\n", otherPipes().c_str());
    }
    for (int i = 1; i < argc; ++i) {
        const HANDLE handle =
            reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(argv[i], nullptr, 16)));
        std::printf("%s %s\n", argv[i], isPipe(handle) ? "pipe" : "none");
    }
    return 0;
}
