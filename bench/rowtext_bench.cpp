// What painting a screen of rows costs in decoding: the rows of `ls -l --color=always` decoded
// with their byte map, with and without their escape sequences read, next to Qt's own UTF-8
// decoding of the same bytes, which makes no map.

#include "AnsiText.h"
#include "RowText.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <benchmark/benchmark.h>

namespace {

// A screen of rows: 60 listing rows, with Polish letters and colours.
QList<QByteArray> screenOfRows() {
    const QByteArray row = "drwxr-xr-x 2 root root 4096 Dec 25 02:26 \x1B[0m\x1B[01;34mkatalog_"
                           "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\x1B[0m -> \x1B[38;5;208mcel\x1B[0m";
    return QList<QByteArray>(60, row);
}

void BM_QtDecodesRows(benchmark::State& state) {
    const QList<QByteArray> rows = screenOfRows();
    for (auto _ : state) {
        for (const QByteArray& row : rows) {
            benchmark::DoNotOptimize(QString::fromUtf8(row));
        }
    }
}

void BM_RowTextDecodesRows(benchmark::State& state) {
    const QList<QByteArray> rows = screenOfRows();
    for (auto _ : state) {
        for (const QByteArray& row : rows) {
            benchmark::DoNotOptimize(RowText::decode(row));
        }
    }
}

void BM_AnsiTextReadsRows(benchmark::State& state) {
    const QList<QByteArray> rows = screenOfRows();
    for (auto _ : state) {
        AnsiState carried;
        for (const QByteArray& row : rows) {
            AnsiRow read = readAnsiRow(row, carried);
            carried = read.end.nextLine();
            benchmark::DoNotOptimize(read);
        }
    }
}

} // namespace

BENCHMARK(BM_QtDecodesRows)->Name("decode_screen/limit")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowTextDecodesRows)->Name("decode_screen/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnsiTextReadsRows)->Name("ansi_screen/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
