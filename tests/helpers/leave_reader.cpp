// Ends at once, leaving behind a process that holds its input and output: helper_held_input
// argv[1], from the same folder, which reads nothing of the input until told and then tells how
// much of it came. Ends by the exit code argv[2], or on POSIX by the signal argv[2] names,
// "sigkill" or "sigterm". Exits 2 for wrong arguments, 3 when nothing could be left behind.
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
bool leaveReader(const char*, const std::string& told) {
    char self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return false;
    }
    std::string program(self, length);
    program = program.substr(0, program.find_last_of("\\/") + 1) + "helper_held_input.exe";
    std::string line = "\"" + program + "\" \"" + told + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &started) == 0) {
        return false;
    }
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return true;
}

[[noreturn]] void end(const char* how) {
    std::exit(std::atoi(how));
}
#else
bool leaveReader(const char* self, const std::string& told) {
    const std::string path(self);
    const std::string program = path.substr(0, path.rfind('/') + 1) + "helper_held_input";
    const pid_t left = ::fork();
    if (left == 0) {
        ::execl(program.c_str(), program.c_str(), told.c_str(), static_cast<char*>(nullptr));
        ::_exit(3);
    }
    return left > 0;
}

[[noreturn]] void end(const char* how) {
    if (std::strcmp(how, "sigkill") == 0) {
        ::raise(SIGKILL);
    }
    if (std::strcmp(how, "sigterm") == 0) {
        ::raise(SIGTERM);
    }
    std::exit(std::atoi(how));
}
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    if (!leaveReader(argv[0], argv[1])) {
        return 3;
    }
    end(argv[2]);
}
