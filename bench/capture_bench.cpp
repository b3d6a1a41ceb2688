// What CaptureToMemo costs for a chunk of 4096 lines, against the cheapest way to put the same
// text into the same view (one insert at its end) and against one appendPlainText per line, with
// 100 000 and 1 000 000 lines already in the view. Runs on the offscreen platform.

#include "Unit1.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <benchmark/benchmark.h>
#include <cstdio>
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

} // namespace

// Named PATH/ROLE for scripts/bench.sh: ours against its limit, the one insert.
BENCHMARK(BM_CaptureToMemo)->Name("view_100k/ours")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneInsert)->Name("view_100k/limit")->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureToMemo)->Name("view_1M/ours")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneInsert)->Name("view_1M/limit")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendPlainTextPerLine)
    ->Name("view_100k/per_line")
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendPlainTextPerLine)
    ->Name("view_1M/per_line")
    ->Arg(1'000'000)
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
