// Tells for each argument, a handle value in hexadecimal, whether that handle is open in this
// process as a pipe: "<VALUE> pipe" or "<VALUE> none", a line each.
#include "../../support/ChildIo.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const HANDLE handle =
            reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(std::strtoull(argv[i], nullptr, 16)));
        DWORD flags = 0;
        const bool pipe =
            ::GetHandleInformation(handle, &flags) != 0 && ::GetFileType(handle) == FILE_TYPE_PIPE;
        std::printf("%s %s\n", argv[i], pipe ? "pipe" : "none");
    }
    return 0;
}
