// What the output view costs, each path against its limit in the same run:
// - a live flood of yes read from the pipe of a real `yes`, 4096 bytes a read, through
//   CaptureToMemo with the window's events handled between reads, against the same reads written
//   to /dev/null, as `yes | cat >/dev/null` moves them;
// - the same flood with its bytes from memory, against copying them through a 4096-byte buffer;
// - the flood from memory of 1,000-character lines, and of one line without a line feed, against
//   the flood from memory of yes's short lines;
// - a chunk of 4096 lines into a view of 100 000 and of 1 000 000 rows, and the paint that shows
//   it, against the same into an emptied view;
// - 4 KiB onto a line of 1 MiB until it shows, against the same 4 KiB as a line of its own;
// - a paint after a jump to a random place in 10 000 000 rows, and in the hex view of them,
//   against one frame (1/60 s);
// - "Zabij proces" on yes up to the 64 MiB cap, and its peak memory, against the same bytes
//   given to a fresh view with no pipe;
// - the state of the colours at the last row, as a view with no checkpoint made yet reads it,
//   after one line of 100 MiB and after 1 000 000 rows, each with a colour set at its start,
//   against memchr looking for an escape in the same bytes.
// Runs on the offscreen platform.

#include "BenchSupport.h"
#include "OutputViewAnsi.h"
#include "Pipe_ctrls.h"
#include "Transcript.h"
#include "Unit1.h"

#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int chunkLines = 4096;
constexpr std::size_t readSize = 4096;
constexpr std::size_t floodBytes = std::size_t(16) << 20;

std::string numberedLines(int from, int count) {
    std::string text;
    char line[16];
    for (int i = from; i < from + count; ++i) {
        std::snprintf(line, sizeof line, "%010d\n", i);
        text += line;
    }
    return text;
}

// The resident memory of this process now, in KiB.
double residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6));
        }
    }
    return 0;
}

// A fresh window, shown, that CaptureToMemo writes to.
std::unique_ptr<TForm1> freshWindow() {
    auto window = std::make_unique<TForm1>();
    window->show();
    QApplication::processEvents();
    Form1 = window.get();
    return window;
}

// `pattern` repeated to `floodBytes`, the bytes a flood brings.
std::string flood(const std::string& pattern) {
    std::string bytes;
    bytes.reserve(floodBytes + pattern.size());
    while (bytes.size() < floodBytes) {
        bytes += pattern;
    }
    bytes.resize(floodBytes);
    return bytes;
}

// The flood read by read into a fresh window, as live output takes it: each read a chunk, the
// window's events (its frames among them) handled between reads.
void liveFlood(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        state.PauseTiming();
        auto window = freshWindow();
        state.ResumeTiming();
        std::string chunk;
        for (std::size_t at = 0; at < bytes.size(); at += readSize) {
            chunk.assign(bytes, at, readSize);
            CaptureToMemo(chunk.c_str());
            QApplication::processEvents();
        }
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
        state.PauseTiming();
        if (window->Memo1->transcript().childBytesAppended() != qint64(bytes.size())) {
            state.SkipWithError("the flood did not arrive whole");
        }
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
}

void BM_FloodOfYes(benchmark::State& state) {
    liveFlood(state, flood("y\n"));
}

void BM_FloodOfLongLines(benchmark::State& state) {
    liveFlood(state, flood(std::string(1000, 'x') + '\n'));
}

void BM_FloodOfOneLine(benchmark::State& state) {
    liveFlood(state, flood("x"));
}

// The limit of a flood from memory: the same bytes copied through a 4096-byte buffer, read by
// read.
void BM_CopyOfYes(benchmark::State& state) {
    const std::string bytes = flood("y\n");
    char buffer[readSize];
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += readSize) {
            std::memcpy(buffer, bytes.data() + at, std::min(readSize, bytes.size() - at));
            benchmark::DoNotOptimize(buffer);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
}

// A real `yes` writing into a pipe, started the bare way; killed and reaped at the end.
class YesChild {
  public:
    YesChild() {
        if (!pipes.create()) {
            return;
        }
        pid = bench::spawnBare({"/usr/bin/yes"}, pipes.in[0], pipes.out[1]);
        pipes.closeChildEnds();
    }
    ~YesChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            bench::waitFor(pid);
        }
        pipes.closeAll();
    }
    YesChild(const YesChild&) = delete;
    YesChild& operator=(const YesChild&) = delete;

    bool started() const { return pid > 0; }
    // Reads floodBytes, at most readSize a read, and gives each read to take(data, size), as
    // live output reads the child's pipe; false when the pipe failed or ended first.
    template <class Take> bool readFlood(char* buffer, Take&& take) {
        for (std::size_t done = 0; done < floodBytes;) {
            const ssize_t got = ::read(pipes.out[0], buffer, std::min(readSize, floodBytes - done));
            if (got <= 0) {
                return false;
            }
            take(std::size_t(got));
            done += std::size_t(got);
        }
        return true;
    }

  private:
    bench::BarePipes pipes;
    pid_t pid = 0;
};

// The flood of a real yes, read by read into a fresh window as live output takes it: the window's
// events handled between reads, then the frame that shows the end.
void BM_FloodOfYesFromPipe(benchmark::State& state) {
    char buffer[readSize + 1];
    for (auto _ : state) {
        state.PauseTiming();
        auto window = freshWindow();
        auto yes = std::make_unique<YesChild>();
        state.ResumeTiming();
        const bool whole = yes->started() && yes->readFlood(buffer, [&buffer](std::size_t size) {
            // CaptureToMemo takes a string, as the controller hands it over.
            buffer[size] = '\0';
            CaptureToMemo(buffer);
            QApplication::processEvents();
        });
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
        state.PauseTiming();
        if (!whole || window->Memo1->transcript().childBytesAppended() != qint64(floodBytes)) {
            state.SkipWithError("the flood did not arrive whole");
        }
        yes.reset();
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * qint64(floodBytes));
}

// Its limit, `yes | cat >/dev/null`: the same reads of a real yes written to /dev/null.
void BM_YesThroughCat(benchmark::State& state) {
    char buffer[readSize];
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        state.PauseTiming();
        auto yes = std::make_unique<YesChild>();
        state.ResumeTiming();
        const bool whole = yes->started() && yes->readFlood(buffer, [&](std::size_t size) {
            if (::write(null, buffer, size) != ssize_t(size)) {
                state.SkipWithError("/dev/null refused a write");
            }
        });
        state.PauseTiming();
        if (!whole) {
            state.SkipWithError("the flood did not arrive whole");
        }
        yes.reset();
        state.ResumeTiming();
    }
    ::close(null);
    state.SetBytesProcessed(state.iterations() * qint64(floodBytes));
}

// The window of the view benchmarks, shown; it goes before the application does. CaptureToMemo
// writes to the window made last, so Form1 is set to it on every use.
std::unique_ptr<TForm1> viewWindow;

TForm1& shownViewWindow() {
    if (!viewWindow) {
        viewWindow = std::make_unique<TForm1>();
        viewWindow->show();
        QApplication::processEvents();
    }
    Form1 = viewWindow.get();
    return *viewWindow;
}

// Empties the window's view and fills it with `lines` lines again, shown and painted, so that
// every round of a view benchmark meets a view of the same size.
void refill(TForm1& window, int lines) {
    window.Memo1->clearView();
    for (int done = 0; done < lines; done += chunkLines) {
        CaptureToMemo(numberedLines(done, std::min(chunkLines, lines - done)).c_str());
    }
    window.Memo1->showPending();
    window.Memo1->viewport()->repaint();
}

// A chunk of 4096 lines through CaptureToMemo into a view that holds `lines` lines, and the frame
// that shows it. Its limit is the same into an emptied view: the view's cost must not grow with
// what it holds.
void BM_CaptureToMemo(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    TForm1& window = shownViewWindow();
    const std::string chunk = numberedLines(0, chunkLines);
    for (auto _ : state) {
        state.PauseTiming();
        refill(window, lines);
        state.ResumeTiming();
        CaptureToMemo(chunk.c_str());
        window.Memo1->showPending();
        window.Memo1->viewport()->repaint();
    }
    state.SetItemsProcessed(state.iterations() * chunkLines);
}

constexpr int lineChunk = 4096;
constexpr int longLineChunks = 256; // 1 MiB

// 4 KiB more of a line that holds 1 MiB and more, as a child's long line arrives, until shown.
void BM_AppendToLongLine(benchmark::State& state) {
    const std::string chunk(lineChunk, 'x');
    auto window = freshWindow();
    for (int i = 0; i < longLineChunks; ++i) {
        CaptureToMemo(chunk.c_str());
    }
    window->Memo1->showPending();
    QApplication::processEvents();
    for (auto _ : state) {
        CaptureToMemo(chunk.c_str());
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
    }
    if (window->Memo1->lineCount() != 1) {
        state.SkipWithError("the long line is not one row");
    }
    Form1 = nullptr;
}

// The limit: the same 4 KiB as a line of its own at the view's end.
void BM_AppendChunkAsLine(benchmark::State& state) {
    const std::string line = std::string(lineChunk, 'x') + '\n';
    auto window = freshWindow();
    for (auto _ : state) {
        CaptureToMemo(line.c_str());
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
    }
    Form1 = nullptr;
}

// A paint of the view after a jump to a random row of 10 000 000; with an argument of 1, in the
// hex view, to a random hex row of the same bytes.
void BM_PaintAfterJump(benchmark::State& state) {
    constexpr int rows = 10'000'000;
    auto window = freshWindow();
    // Beyond the default bound, which holds some 7 million such rows.
    window->Memo1->setBound(std::size_t(1) << 30);
    for (int done = 0; done < rows; done += 100'000) {
        window->Memo1->appendOutput(numberedLines(done, 100'000));
    }
    if (state.range(0) == 1) {
        window->Memo1->hexAction()->trigger();
    }
    window->Memo1->showPending();
    QScrollBar* bar = window->Memo1->verticalScrollBar();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> row(0, bar->maximum());
    for (auto _ : state) {
        bar->setValue(row(random));
        window->Memo1->viewport()->repaint();
    }
    if (window->Memo1->lineCount() != rows) {
        state.SkipWithError("the rows are not all there");
    }
    Form1 = nullptr;
}

// The limit: one frame at 60 frames a second.
void BM_OneFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(1.0 / 60);
    }
}

// "Zabij proces" on yes: the controller hands the window the 64 MiB that a stop takes at most,
// its progress function letting the window handle its events as the progress dialog does, until
// the view shows it. Its peak resident memory goes with it.
void BM_StopOfYes(benchmark::State& state) {
    double peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = freshWindow();
        pipeCtrl pipe("/usr/bin/yes", "", CaptureToMemo);
        if (pipe.start() != 0) {
            state.SkipWithError("yes did not start");
            break;
        }
        double peak = residentKiB();
        pipe.setProgress([&peak](std::uint64_t, std::uint64_t) {
            QApplication::processEvents();
            peak = std::max(peak, residentKiB());
            return true;
        });
        state.ResumeTiming();
        const int stopped = pipe.stop();
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
        state.PauseTiming();
        peakKiB += std::max(peak, residentKiB());
        if (stopped != pipe_errors::outputDropped) {
            state.SkipWithError("the stop did not reach the cap");
            break;
        }
        state.counters["rows"] = window->Memo1->lineCount();
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    state.counters["peak_kib"] = benchmark::Counter(peakKiB, benchmark::Counter::kAvgIterations);
}

// The limit: the same 64 MiB of yes given to a fresh view read by read, with no pipe.
void BM_YesIntoTheView(benchmark::State& state) {
    const std::string chunk = flood("y\n").substr(0, readSize);
    constexpr std::size_t cap = std::size_t(64) << 20;
    double peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = freshWindow();
        state.ResumeTiming();
        for (std::size_t at = 0; at < cap; at += chunk.size()) {
            CaptureToMemo(chunk.c_str());
        }
        window->Memo1->showPending();
        window->Memo1->viewport()->repaint();
        state.PauseTiming();
        peakKiB += residentKiB();
        state.counters["rows"] = window->Memo1->lineCount();
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    state.counters["peak_kib"] = benchmark::Counter(peakKiB, benchmark::Counter::kAvgIterations);
}

} // namespace

// The child's bytes of the colour paths: with 0, one line of 100 MiB; with 1, 1 000 000 rows;
// each begins with a colour.
const std::string& colouredBytes(std::int64_t path) {
    static const std::string line = "\x1b[31m" + std::string(std::size_t(100) << 20, '.') + '\n';
    static const std::string rows = "\x1b[31m" + numberedLines(0, 1'000'000);
    return path == 0 ? line : rows;
}

// The transcript of a colour path, with a row after its bytes, and the view's states of it as
// they stand before any row was painted. Built once per path.
struct ColouredTranscript {
    Transcript model;
    AnsiRowStates states;
};
const ColouredTranscript& colouredTranscript(std::int64_t path) {
    static std::map<std::int64_t, std::unique_ptr<ColouredTranscript>> made;
    std::unique_ptr<ColouredTranscript>& coloured = made[path];
    if (!coloured) {
        coloured = std::make_unique<ColouredTranscript>();
        coloured->states.aboutToAppend(coloured->model, colouredBytes(path));
        coloured->model.appendOutput(colouredBytes(path), 0);
        coloured->model.appendOutput("last\n", 0);
    }
    return *coloured;
}

void BM_ColourAtTheLastRow(benchmark::State& state) {
    const ColouredTranscript& coloured = colouredTranscript(state.range(0));
    const qsizetype last = coloured.model.rowCount() - 1;
    for (auto _ : state) {
        AnsiRowStates fresh = coloured.states;
        benchmark::DoNotOptimize(fresh.at(coloured.model, last));
    }
    AnsiRowStates fresh = coloured.states;
    if (fresh.at(coloured.model, last).style.foreground != AnsiColour::fromPalette(1)) {
        state.SkipWithError("the last row is not red");
    }
}

// The limit: memchr over the same bytes after the first escape, which finds no other.
void BM_MemchrForAnEscape(benchmark::State& state) {
    const std::string& bytes = colouredBytes(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(bytes.data() + 1, '\x1b', bytes.size() - 1));
    }
}

// Named PATH/ROLE for scripts/bench.sh: ours against its limit.
BENCHMARK(BM_FloodOfYesFromPipe)->Name("flood/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YesThroughCat)->Name("flood/limit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfYes)
    ->Name("flood_from_memory/ours")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfYes)->Name("flood_from_memory/limit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfLongLines)
    ->Name("flood_long_lines/ours")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfYes)
    ->Name("flood_long_lines/limit")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfOneLine)
    ->Name("flood_one_line/ours")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodOfYes)
    ->Name("flood_one_line/limit")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAfterJump)
    ->Name("jump/ours")
    ->Arg(0)
    ->Iterations(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFrame)->Name("jump/limit")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAfterJump)
    ->Name("jump_hex/ours")
    ->Arg(1)
    ->Iterations(64)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneFrame)->Name("jump_hex/limit")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToLongLine)
    ->Name("long_line/ours")
    ->Iterations(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendChunkAsLine)
    ->Name("long_line/limit")
    ->Iterations(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StopOfYes)->Name("yes_stop/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YesIntoTheView)->Name("yes_stop/limit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourAtTheLastRow)
    ->Name("colour_long_line/ours")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrForAnEscape)
    ->Name("colour_long_line/limit")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourAtTheLastRow)->Name("colour_rows/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrForAnEscape)->Name("colour_rows/limit")->Arg(1)->Unit(benchmark::kMillisecond);
// The views are refilled between rounds, which takes far longer than a round: few iterations.
BENCHMARK(BM_CaptureToMemo)
    ->Name("view_100k/ours")
    ->Arg(100'000)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToMemo)
    ->Name("view_100k/limit")
    ->Arg(0)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToMemo)
    ->Name("view_1M/ours")
    ->Arg(1'000'000)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToMemo)
    ->Name("view_1M/limit")
    ->Arg(0)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    viewWindow.reset();
    benchmark::Shutdown();
    return 0;
}
