// The controller's data paths on Windows, each next to the least the system itself needs for the
// same work, through the same kind of anonymous pipes and the same child (this program, started
// as a child):
// - send: sendFile of the file into a child that discards its input, until the child has ended,
//   against a loop of ReadFile(file, 4096) and a blocking WriteFile into the same child;
// - round_trip: the same through a child that copies its input to its output, then readOutput
//   without pause until every byte is back, against two threads, one writing the file in
//   4096-byte pieces, one reading the echo 4096 bytes at a time.
// The rounds of ours and the limit take turns. Prints one CSV line per path and role with the
// median time in milliseconds: path,role,median_ms,rounds.
//
//   pipe_bench [ROUNDS [MIB]]     7 rounds of a 20 MiB file by default
//   pipe_bench child copy|discard the child

#include "Pipe_ctrls.h"
#include "Rounds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using bench::Clock;
using bench::millisecondsSince;

constexpr DWORD pieceSize = 4096;

int runChild(const std::string& mode) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const bool copies = mode == "copy";
    char buffer[pieceSize];
    DWORD got = 0;
    while (::ReadFile(input, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        for (DWORD sent = 0, written = 0; copies && sent < got; sent += written) {
            if (::WriteFile(output, buffer + sent, got - sent, &written, nullptr) == 0) {
                return 1;
            }
        }
    }
    return 0;
}

std::string thisProgram() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

// A file of numbered lines, removed when the program ends.
struct BenchFile {
    explicit BenchFile(std::size_t size) : size(size) {
        path = (std::filesystem::temp_directory_path() /
                ("pipe-bench-" + std::to_string(::GetCurrentProcessId()) + ".txt"))
                   .string();
        std::ofstream out(path, std::ios::binary);
        char line[32];
        for (std::size_t written = 0, number = 0; written < size; written += 16, ++number) {
            std::snprintf(line, sizeof line, "%015zu\n", number);
            out.write(line, 16);
        }
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::string path;
    std::size_t size;
};

std::size_t bytesBack = 0;

void countBytes(const char* chunk) {
    bytesBack += std::char_traits<char>::length(chunk);
}

void waitForProcess(std::uint32_t processId) {
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process != nullptr) {
        ::WaitForSingleObject(process, INFINITE);
        ::CloseHandle(process);
    }
}

// Ours: a controller that runs the child, sends the file and, for a round trip, reads every byte
// back. Milliseconds, or a negative number when it failed.
double ours(const BenchFile& file, const std::string& mode) {
    pipeCtrl ctrl(
        thisProgram(), "child " + mode, countBytes,
        {std::chrono::milliseconds(0), pipeCtrl::writeTimeout, pipeCtrl::pendingOutputCap});
    if (ctrl.start() != 0) {
        return -1;
    }
    const std::uint32_t processId = ctrl.processId();
    bytesBack = 0;
    const auto begin = Clock::now();
    if (ctrl.sendFile(file.path) != 0) {
        return -1;
    }
    while (mode == "copy" && bytesBack < file.size) {
        ctrl.readOutput();
    }
    if (ctrl.stop() != 0) {
        return -1;
    }
    waitForProcess(processId);
    return millisecondsSince(begin);
}

// The limit: the same child behind two bare anonymous pipes, fed by a plain loop.
double limit(const BenchFile& file, const std::string& mode) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (::CreatePipe(&inRead, &inWrite, &inherited, 0) == 0 ||
        ::CreatePipe(&outRead, &outWrite, &inherited, 0) == 0) {
        return -1;
    }
    ::SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    // (Built with append: GCC 12 at -O3 takes "\"" + string for an overlapping copy.)
    std::string line = std::string("\"").append(thisProgram()).append("\" child ").append(mode);
    PROCESS_INFORMATION child{};
    if (::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &child) == 0) {
        return -1;
    }
    ::CloseHandle(inRead);
    ::CloseHandle(outWrite);
    const auto begin = Clock::now();
    std::thread writer([&] {
        const HANDLE source = ::CreateFileA(file.path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        char piece[pieceSize];
        DWORD got = 0;
        while (::ReadFile(source, piece, sizeof piece, &got, nullptr) != 0 && got > 0) {
            DWORD written = 0;
            if (::WriteFile(inWrite, piece, got, &written, nullptr) == 0) {
                break;
            }
        }
        ::CloseHandle(source);
        ::CloseHandle(inWrite);
    });
    std::size_t back = 0;
    char echo[pieceSize];
    DWORD got = 0;
    while (mode == "copy" && back < file.size &&
           ::ReadFile(outRead, echo, sizeof echo, &got, nullptr) != 0) {
        back += got;
    }
    writer.join();
    ::WaitForSingleObject(child.hProcess, INFINITE);
    const double took = millisecondsSince(begin);
    ::CloseHandle(outRead);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    return mode == "copy" && back != file.size ? -1 : took;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "child") {
        return runChild(argv[2]);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 20;
    const BenchFile file(mib << 20);
    struct Path {
        const char* name;
        const char* mode;
        bench::Times times;
    };
    Path paths[] = {{"send", "discard", {}}, {"round_trip", "copy", {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Path& path : paths) {
            if (!bench::runRound(
                    round, path.name, path.times, [&] { return ours(file, path.mode); },
                    [&] { return limit(file, path.mode); })) {
                return 1;
            }
        }
    }
    for (const Path& path : paths) {
        bench::printMedians(path.name, path.times, rounds);
    }
    return 0;
}
