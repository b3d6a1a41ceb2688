// The controller's data paths, each next to the least the system itself needs for the same work:
// - send: sendFile of 50 MiB into a child that discards its input, until the child has ended,
//   against a loop of read(file, 4096) and a blocking write into the same child;
// - round_trip: the same through `cat`, then readOutput without pause until every byte is back,
//   against a poll loop that writes 4096-byte pieces and reads 4096 bytes back;
// - read: readOutput of a full chunk without pause, against one read of the same pipe.
// Run with --benchmark_enable_random_interleaving so that ours and the limit take turns.

#include "BenchSupport.h"
#include "Pipe_ctrls.h"

#include <array>
#include <memory>
#include <poll.h>

namespace {

using bench::fileSize;

const std::vector<std::string> discardingChild = {"/bin/sh", "-c", "exec cat >/dev/null"};

// The program's limits without the pause before a read, which would only be measured.
constexpr ControllerLimits withoutPause{std::chrono::milliseconds(0), pipeCtrl::writeTimeout,
                                        pipeCtrl::pendingOutputCap};

std::size_t bytesBack = 0;

void countBytes(const char* chunk) {
    bytesBack += std::char_traits<char>::length(chunk);
}

// A controller whose child has started, and the child's pid; null when it did not start.
std::unique_ptr<pipeCtrl> startedController(const std::string& path, const std::string& parameters,
                                            pid_t& pid) {
    auto ctrl = std::make_unique<pipeCtrl>(path, parameters, countBytes, withoutPause);
    if (ctrl->start() != 0) {
        return nullptr;
    }
    pid = static_cast<pid_t>(ctrl->processId());
    return ctrl;
}

void BM_SendOurs(benchmark::State& state) {
    const std::string& path = bench::benchFilePath();
    bench::Stopwatch watch;
    for (auto _ : state) {
        pid_t pid = 0;
        auto ctrl = startedController("/bin/sh", "-c 'exec cat >/dev/null'", pid);
        if (!ctrl) {
            state.SkipWithError("the child did not start");
            break;
        }
        watch.start();
        const int result = ctrl->sendFile(path);
        ctrl.reset();
        bench::waitFor(pid);
        watch.stop(state);
        if (result != 0) {
            state.SkipWithError("sendFile failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

// Writes all `size` bytes, waiting as long as the pipe is full.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void BM_SendLimit(benchmark::State& state) {
    const std::string& path = bench::benchFilePath();
    bench::Stopwatch watch;
    for (auto _ : state) {
        bench::BarePipes pipes;
        const pid_t pid =
            pipes.create() ? bench::spawnBare(discardingChild, pipes.in[0], pipes.out[1]) : 0;
        pipes.closeChildEnds();
        if (pid == 0) {
            state.SkipWithError("the child did not start");
            break;
        }
        watch.start();
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char piece[4096];
        std::size_t sent = 0;
        for (ssize_t got; (got = ::read(file, piece, sizeof piece)) > 0;) {
            if (!writeAll(pipes.in[1], piece, static_cast<std::size_t>(got))) {
                break;
            }
            sent += static_cast<std::size_t>(got);
        }
        ::close(file);
        bench::BarePipes::closeEnd(pipes.in[1]);
        bench::waitFor(pid);
        watch.stop(state);
        pipes.closeAll();
        if (sent != fileSize) {
            state.SkipWithError("the file did not go out whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

void BM_RoundTripOurs(benchmark::State& state) {
    const std::string& path = bench::benchFilePath();
    bench::Stopwatch watch;
    for (auto _ : state) {
        pid_t pid = 0;
        auto ctrl = startedController("/bin/cat", "", pid);
        if (!ctrl) {
            state.SkipWithError("cat did not start");
            break;
        }
        bytesBack = 0;
        watch.start();
        const int result = ctrl->sendFile(path);
        while (result == 0 && bytesBack < fileSize) {
            ctrl->readOutput();
        }
        ctrl.reset();
        bench::waitFor(pid);
        watch.stop(state);
        if (result != 0) {
            state.SkipWithError(("sendFile failed: " + std::to_string(result)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

// Feeds the file to `cat` in 4096-byte pieces and reads its echo 4096 bytes at a time, each
// as soon as poll says it can be done. The number of bytes that came back.
std::size_t bareRoundTrip(int file, int input, int output) {
    std::array<char, 4096> piece{};
    std::array<char, 4096> echo{};
    std::size_t pieceStart = 0;
    std::size_t pieceEnd = 0;
    bool fileDone = false;
    std::size_t back = 0;
    while (back < fileSize) {
        if (pieceStart == pieceEnd && !fileDone) {
            const ssize_t got = ::read(file, piece.data(), piece.size());
            fileDone = got <= 0;
            pieceStart = 0;
            pieceEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        const bool toWrite = pieceStart < pieceEnd;
        pollfd fds[2] = {{toWrite ? input : -1, POLLOUT, 0}, {output, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t written =
                ::write(input, piece.data() + pieceStart, pieceEnd - pieceStart);
            if (written < 0 && errno != EAGAIN) {
                break;
            }
            pieceStart += written > 0 ? static_cast<std::size_t>(written) : 0;
        }
        if (fds[1].revents != 0) {
            const ssize_t got = ::read(output, echo.data(), echo.size());
            if (got <= 0 && errno != EAGAIN) {
                break;
            }
            back += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    }
    return back;
}

void BM_RoundTripLimit(benchmark::State& state) {
    const std::string& path = bench::benchFilePath();
    bench::Stopwatch watch;
    for (auto _ : state) {
        bench::BarePipes pipes;
        const pid_t pid =
            pipes.create() ? bench::spawnBare({"/bin/cat"}, pipes.in[0], pipes.out[1]) : 0;
        pipes.closeChildEnds();
        if (pid == 0) {
            state.SkipWithError("cat did not start");
            break;
        }
        ::fcntl(pipes.in[1], F_SETFL, O_NONBLOCK);
        ::fcntl(pipes.out[0], F_SETFL, O_NONBLOCK);
        watch.start();
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const std::size_t back = bareRoundTrip(file, pipes.in[1], pipes.out[0]);
        ::close(file);
        bench::BarePipes::closeEnd(pipes.in[1]);
        bench::waitFor(pid);
        watch.stop(state);
        pipes.closeAll();
        if (back != fileSize) {
            state.SkipWithError("the echo did not come back whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
}

// One full chunk of output, put into the pipe before each measured read.
const std::array<char, pipeCtrl::chunkSize> fullChunk = [] {
    std::array<char, pipeCtrl::chunkSize> chunk{};
    chunk.fill('x');
    return chunk;
}();

char firstByteTaken = 0;

void noteFirstByte(const char* chunk) {
    firstByteTaken = chunk[0];
}

void BM_ReadOurs(benchmark::State& state) {
    // cat says nothing until it is sent something; the output pipe is ours to fill, through the
    // child's own standard output.
    pipeCtrl ctrl("/bin/cat", "", noteFirstByte, withoutPause);
    if (ctrl.start() != 0) {
        state.SkipWithError("cat did not start");
        return;
    }
    const std::string childsOutput = "/proc/" + std::to_string(ctrl.processId()) + "/fd/1";
    const int childOutput = ::open(childsOutput.c_str(), O_WRONLY | O_CLOEXEC);
    if (childOutput < 0) {
        state.SkipWithError("the child's output cannot be opened");
        return;
    }
    bench::Stopwatch watch;
    for (auto _ : state) {
        if (!writeAll(childOutput, fullChunk.data(), fullChunk.size())) {
            state.SkipWithError("the output pipe took no chunk");
            break;
        }
        firstByteTaken = 0;
        watch.start();
        ctrl.readOutput();
        watch.stop(state);
        if (firstByteTaken != 'x') {
            state.SkipWithError("the chunk did not arrive");
            break;
        }
    }
    ::close(childOutput);
}

void BM_ReadLimit(benchmark::State& state) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    std::array<char, pipeCtrl::chunkSize + 1> buffer{};
    bench::Stopwatch watch;
    for (auto _ : state) {
        if (!writeAll(ends[1], fullChunk.data(), fullChunk.size())) {
            state.SkipWithError("the pipe took no chunk");
            break;
        }
        watch.start();
        const ssize_t got = ::read(ends[0], buffer.data(), pipeCtrl::chunkSize);
        watch.stop(state);
        if (got != static_cast<ssize_t>(pipeCtrl::chunkSize)) {
            state.SkipWithError("the chunk did not arrive");
            break;
        }
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace

// A send or round trip is timed once per round, so that the median of the rounds leaves out
// runs that the rest of the machine slowed down; a read is too short for that and is averaged.
BENCHMARK(BM_SendOurs)
    ->Name("send/ours")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendLimit)
    ->Name("send/limit")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripOurs)
    ->Name("round_trip/ours")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTripLimit)
    ->Name("round_trip/limit")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOurs)->Name("read/ours")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLimit)->Name("read/limit")->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
