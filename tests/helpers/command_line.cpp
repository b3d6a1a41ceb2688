// Prints how it was started, a line each: on Windows, whose programs get their command line
// whole, first that line as GetCommandLineW gives it, in UTF-8; then, on every system, each
// argument from argv[0] on, framed by < and >.
#include "../support/ChildIo.h"

#include <cstdio>

#ifdef _WIN32
#include <string>
#include <windows.h>

static std::string commandLineInUtf8() {
    const wchar_t* line = ::GetCommandLineW();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), size, nullptr, nullptr);
    text.resize(text.size() - 1); // the NUL that ends the line
    return text;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    std::printf("%s\n", commandLineInUtf8().c_str());
#endif
    for (int i = 0; i < argc; ++i) {
        std::printf("<%s>\n", argv[i]);
    }
    return 0;
}
