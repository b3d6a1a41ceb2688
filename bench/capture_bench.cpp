// What CaptureToMemo costs for a chunk of 4096 lines, against the cheapest way to put the same
// text into the same view (one insert at its end) and against one appendPlainText per line, with
// 100 000 lines and with as many as the view's bound holds already in it; for a chunk added to a
// line of 1 MiB; and for the 64 MiB of yes that a stop takes at most, next to one insert of what
// the bounded view holds at the end. Runs on the offscreen platform.

#include "Pipe_ctrls.h"
#include "Unit1.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int chunkLines = 4096;

std::string numberedLines(int from, int count) {
    std::string text;
    char line[16];
    for (int i = from; i < from + count; ++i) {
        std::snprintf(line, sizeof line, "%010d\n", i);
        text += line;
    }
    return text;
}

// The windows by the number of lines in their views; they go before the application does.
std::map<int, std::unique_ptr<TForm1>> windows;

// The window with `lines` lines in its view, shown and scrolled to the end. Built once per size
// and kept, as interleaved rounds switch between the sizes. CaptureToMemo writes to the window
// made last, so Form1 is set to the one in use.
TForm1& windowWith(int lines) {
    std::unique_ptr<TForm1>& window = windows[lines];
    if (!window) {
        window = std::make_unique<TForm1>();
        window->show();
        for (int done = 0; done < lines; done += chunkLines) {
            CaptureToMemo(numberedLines(done, std::min(chunkLines, lines - done)).c_str());
        }
        window->Memo1->showPending();
        QApplication::processEvents();
    }
    Form1 = window.get();
    return *window;
}

// Takes back what an iteration appended, so that every iteration meets the same view.
void removeAfter(QTextDocument& document, int blocks) {
    QTextCursor cursor(document.findBlockByNumber(blocks - 1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

template <typename Append> void measure(benchmark::State& state, Append append) {
    const int lines = static_cast<int>(state.range(0));
    TForm1& window = windowWith(lines);
    QTextDocument& document = *window.Memo1->document();
    for (auto _ : state) {
        append(window);
        window.Memo1->showPending();
        state.PauseTiming();
        if (document.blockCount() != lines + chunkLines) {
            state.SkipWithError("the lines did not arrive one block each");
            break;
        }
        removeAfter(document, lines);
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * chunkLines);
}

void BM_CaptureToMemo(benchmark::State& state) {
    const std::string chunk = numberedLines(0, chunkLines);
    measure(state, [&chunk](TForm1&) { CaptureToMemo(chunk.c_str()); });
}

// The baseline: the same text decoded beforehand and put in by one insert, without scrolling.
void BM_OneInsert(benchmark::State& state) {
    std::string text = numberedLines(0, chunkLines);
    text.pop_back();
    const QString joined = u'\n' + QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
    measure(state, [&joined](TForm1& window) {
        QTextCursor cursor(window.Memo1->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(joined);
    });
}

// What Qt's own line append costs: it scrolls and lays out the view on every call.
void BM_AppendPlainTextPerLine(benchmark::State& state) {
    QStringList lines;
    for (int i = 0; i < chunkLines; ++i) {
        lines << QString::asprintf("%010d", i);
    }
    measure(state, [&lines](TForm1& window) {
        for (const QString& line : lines) {
            window.Memo1->appendPlainText(line);
        }
    });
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

constexpr int lineChunk = 4096;
constexpr int longLineChunks = 256; // 1 MiB

// 4 KiB more of a line that holds 1 MiB and more, as a child's long line arrives.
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
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (window->Memo1->lineText(0).size() != OutputView::rowLength) {
        state.SkipWithError("the long line is not in rows");
    }
    Form1 = nullptr;
}

// The baseline: the same 4 KiB as one insert, a line of its own at the view's end.
void BM_InsertChunkAsLine(benchmark::State& state) {
    const QString line = u'\n' + QString(lineChunk, u'x');
    auto window = freshWindow();
    QTextCursor cursor(window->Memo1->document());
    for (auto _ : state) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(line);
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    Form1 = nullptr;
}

// "Zabij proces" on yes: the controller hands the window the 64 MiB that a stop takes at most,
// its progress function letting the window handle its events as the progress dialog does, until
// the view shows all that it keeps. Its peak resident memory goes with it.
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
        QApplication::processEvents();
        state.PauseTiming();
        peakKiB += std::max(peak, residentKiB());
        if (stopped != pipe_errors::outputDropped) {
            state.SkipWithError("the stop did not reach the cap");
            break;
        }
        const int rows = window->Memo1->lineCount() - 1;
        state.counters["rows"] = rows;
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    state.counters["peak_kib"] = benchmark::Counter(peakKiB, benchmark::Counter::kAvgIterations);
}

// The baseline: one insert of what the view keeps of it, yes's newest lines up to the bound, into
// a fresh shown view.
void BM_InsertWhatTheViewKeeps(benchmark::State& state) {
    const int rows = OutputView::defaultRowBound - OutputView::defaultRowBound / 16;
    QString text;
    text.reserve(2 * rows);
    for (int i = 0; i < rows; ++i) {
        text += u"y\n";
    }
    double peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = freshWindow();
        state.ResumeTiming();
        QTextCursor cursor(window->Memo1->document());
        cursor.insertText(text);
        QApplication::processEvents();
        state.PauseTiming();
        peakKiB += residentKiB();
        window.reset();
        Form1 = nullptr;
        state.ResumeTiming();
    }
    // Both rows of a CSV file carry the same counters, and the rows are what the two compare.
    state.counters["rows"] = rows;
    state.counters["peak_kib"] = benchmark::Counter(peakKiB, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_AppendToLongLine)
    ->Name("long_line/ours")
    ->Iterations(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertChunkAsLine)
    ->Name("long_line/limit")
    ->Iterations(256)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StopOfYes)->Name("yes_stop/ours")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertWhatTheViewKeeps)
    ->Name("yes_stop/limit")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Named PATH/ROLE for scripts/bench.sh: ours against its limit, the one insert.
BENCHMARK(BM_CaptureToMemo)->Name("view_100k/ours")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneInsert)->Name("view_100k/limit")->Arg(100'000)->Unit(benchmark::kMillisecond);
// A view just below its bound, so that the chunk fits without older rows going.
constexpr int atBound = OutputView::defaultRowBound - chunkLines - 1;
BENCHMARK(BM_CaptureToMemo)->Name("view_1M/ours")->Arg(atBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneInsert)->Name("view_1M/limit")->Arg(atBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendPlainTextPerLine)
    ->Name("view_100k/per_line")
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendPlainTextPerLine)
    ->Name("view_1M/per_line")
    ->Arg(atBound)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    windows.clear();
    benchmark::Shutdown();
    return 0;
}
