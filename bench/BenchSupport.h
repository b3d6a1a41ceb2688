#pragma once

// What the controller's benchmarks share: the file they send, a child started the bare way, and
// a timer for the part of an iteration that is measured.

#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

constexpr std::size_t fileSize = 50u << 20;

// A 50 MiB file of numbered lines, made once and removed when the program ends.
class BenchFile {
  public:
    BenchFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        path = (folder / "fifty.txt").string();
        std::ofstream out(path, std::ios::binary);
        char line[32];
        for (std::size_t written = 0, number = 0; written < fileSize; written += 16, ++number) {
            std::snprintf(line, sizeof line, "%015zu\n", number);
            out.write(line, 16);
        }
    }
    ~BenchFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    std::filesystem::path folder;
    std::string path;
};

inline const std::string& benchFilePath() {
    static const BenchFile file;
    return file.path;
}

inline void waitFor(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A child started with no more than the system needs: `input` as its 0, `output` as its 1 and
// 2. The caller's own ends are close-on-exec. 0 when it could not be started.
inline pid_t spawnBare(const std::vector<std::string>& arguments, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : 0;
}

// Two pipes for a child: `in` for its input, `out` for its output; our ends close on exec.
struct BarePipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};

    bool create() {
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        return true;
    }
    // Closes the child's ends in this process once it has them.
    void closeChildEnds() {
        closeEnd(in[0]);
        closeEnd(out[1]);
    }
    void closeAll() {
        for (int* end : {&in[0], &in[1], &out[0], &out[1]}) {
            closeEnd(*end);
        }
    }
    static void closeEnd(int& end) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
};

// Measures only what runs between start() and stop(); the benchmark uses manual time.
class Stopwatch {
  public:
    void start() { begin = Clock::now(); }
    void stop(benchmark::State& state) {
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point begin;
};

} // namespace bench
