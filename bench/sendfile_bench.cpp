// How long 50 MiB take through `cat` and back: sendFile followed by reads without pause until
// every echoed byte is back, next to the shell pipeline `cat FILE | cat > /dev/null`.

#include "../tests/support/PipeCtrlTestAccess.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Times one file's trip through a child process that echoes it, and through a shell pipeline. Both
// benchmarks take the file from one shared object, built on first use and before either timed
// loop. In the first, the controller's callback adds chunk lengths to a global count, which the
// read loop compares with the file size; starting and reaping the child are not timed. In the
// second, the time covers the shell's spawn and its exit.
extern char** environ;

namespace {

constexpr std::size_t fileSize = 50u << 20;

// A 50 MiB file of numbered lines, made once and removed when the program ends.
class BenchFile {
  public:
    BenchFile() {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds
        // the folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "sendfile-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder = pattern;
        path = (folder / "fifty.txt").string();
        std::ofstream out(path, std::ios::binary);
        char line[32];
        // Each line is 15 digits and an LF, 16 bytes, so 3,276,800 lines make exactly fileSize,
        // the count the read loop waits for.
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

const BenchFile& benchFile() {
    static const BenchFile file;
    return file;
}

std::size_t bytesBack = 0;

void countBytes(const char* chunk) {
    // The length ends at the first zero byte; the file holds only digits and LFs, so no byte is
    // missed.
    bytesBack += std::char_traits<char>::length(chunk);
}

void waitFor(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void BM_SendFileThroughCat(benchmark::State& state) {
    const std::string& path = benchFile().path;
    for (auto _ : state) {
        state.PauseTiming();
        auto ctrl = std::make_unique<pipeCtrl>("/bin/cat", "", countBytes);
        if (ctrl->start() != 0) {
            state.SkipWithError("cat did not start");
            break;
        }
        pipeCtrlTestAccess::setReadDelay(*ctrl, std::chrono::milliseconds(0));
        // Taken now because the controller is gone by the time the child is waited for.
        const auto pid = static_cast<pid_t>(pipeCtrlTestAccess::processId(*ctrl));
        bytesBack = 0;
        state.ResumeTiming();

        if (ctrl->sendFile(path) != 0) {
            state.SkipWithError(ctrl->getLastError().c_str());
            break;
        }
        while (bytesBack < fileSize) {
            ctrl->readOutput();
        }

        state.PauseTiming();
        ctrl.reset();
        waitFor(pid);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
// Real time, since cat's work is not in this process's CPU time.
BENCHMARK(BM_SendFileThroughCat)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The baseline: the same file through two cats joined by a pipe, run by the shell.
void BM_CatPipeCatBaseline(benchmark::State& state) {
    const std::string command = "cat '" + benchFile().path + "' | cat > /dev/null";
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {shell, dashC, const_cast<char*>(command.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (::posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the shell did not start");
            break;
        }
        waitFor(pid);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}
BENCHMARK(BM_CatPipeCatBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
