// What the transcript costs next to the least the same work needs: appending output 4 KiB at a
// time (the rows of `yes`, of 1,000 characters, one line without LF, and of `seq`, with the
// memory these hold) against a copy of the same bytes, and finding a word absent from 256 MiB
// of rows against memmem over the same bytes in one buffer.

#include "Transcript.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string.h>
#include <string>

namespace {

constexpr std::size_t chunk = 4096;
// What one round appends.
constexpr std::size_t roundBytes = std::size_t(16) << 20;

// Output made of one line repeated, cut into the 4 KiB chunks that the controller reads.
std::string repeated(const std::string& line, std::size_t size) {
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() + line.size() <= size) {
        bytes += line;
    }
    bytes.append(line, 0, size - bytes.size());
    return bytes;
}

const std::string& output(int kind) {
    static const std::string yes = repeated("y\n", roundBytes);
    static const std::string longLines = repeated(std::string(999, 'x') + "\n", roundBytes);
    static const std::string oneLine = repeated("0123456789abcdef", roundBytes);
    return kind == 0 ? yes : kind == 1 ? longLines : oneLine;
}

// One transcript over the rounds, so that they run as a flood does: at the bound, dropping.
void BM_AppendToTranscript(benchmark::State& state) {
    const std::string& bytes = output(int(state.range(0)));
    Transcript transcript;
    qint64 time = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            transcript.appendOutput(std::string_view(bytes).substr(at, chunk), ++time);
        }
        benchmark::DoNotOptimize(transcript.rowCount());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
}

// The same bytes copied 4 KiB at a time into a buffer that they fill once a round.
void BM_CopyChunks(benchmark::State& state) {
    const std::string& bytes = output(int(state.range(0)));
    std::string buffer(bytes.size(), '\0');
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            std::memcpy(buffer.data() + at, bytes.data() + at, std::min(chunk, bytes.size() - at));
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
}

// The rows of `seq 1 2000000`.
constexpr int seqRows = 2'000'000;

std::string seqOutput() {
    std::string bytes;
    for (int number = 1; number <= seqRows; ++number) {
        bytes += std::to_string(number);
        bytes += '\n';
    }
    return bytes;
}

void BM_SeqIntoTranscript(benchmark::State& state) {
    const std::string bytes = seqOutput();
    std::size_t memory = 0;
    for (auto _ : state) {
        Transcript transcript;
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            transcript.appendOutput(std::string_view(bytes).substr(at, chunk), 0);
        }
        if (transcript.rowCount() != seqRows) {
            state.SkipWithError("the rows of seq did not all stay");
        }
        memory = transcript.memoryUsed();
    }
    state.counters["peak_kib"] = double(memory) / 1024;
}

// Their bytes copied, and what their bytes and 24 bytes a row take.
void BM_SeqCopied(benchmark::State& state) {
    const std::string bytes = seqOutput();
    for (auto _ : state) {
        std::string copy(bytes.size(), '\0');
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            std::memcpy(copy.data() + at, bytes.data() + at, std::min(chunk, bytes.size() - at));
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.counters["peak_kib"] = double(bytes.size() + std::size_t(24) * seqRows) / 1024;
}

// 256 MiB of rows of 64 bytes, none of which holds the word.
constexpr std::size_t findBytes = std::size_t(256) << 20;
const char absentWord[] = "Zebra-Quagga";

const std::string& rowsToSearch() {
    static const std::string bytes = [] {
        std::string out;
        out.reserve(findBytes);
        for (std::size_t number = 0; out.size() < findBytes; ++number) {
            std::string row = "row " + std::to_string(number) + " of the quick brown fox and zebra";
            row.resize(63, '.');
            out += row + "\n";
        }
        out.resize(findBytes);
        out.back() = '\n';
        return out;
    }();
    return bytes;
}

void BM_FindInTranscript(benchmark::State& state) {
    const std::string& bytes = rowsToSearch();
    // Room for the rows and their index.
    Transcript transcript(findBytes * 2);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        transcript.appendOutput(std::string_view(bytes).substr(at, chunk), 0);
    }
    const bool caseSensitive = state.range(0) != 0;
    for (auto _ : state) {
        if (transcript.find(absentWord, {0, 0}, true, caseSensitive)) {
            state.SkipWithError("found a word that is not there");
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
}

void BM_Memmem(benchmark::State& state) {
    const std::string& bytes = rowsToSearch();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            memmem(bytes.data(), bytes.size(), absentWord, sizeof absentWord - 1));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
}

} // namespace

BENCHMARK(BM_AppendToTranscript)->Name("append_yes/ours")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyChunks)->Name("append_yes/limit")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToTranscript)
    ->Name("append_long_lines/ours")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyChunks)->Name("append_long_lines/limit")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendToTranscript)
    ->Name("append_one_line/ours")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyChunks)->Name("append_one_line/limit")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqIntoTranscript)
    ->Name("seq_rows/ours")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqCopied)->Name("seq_rows/limit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInTranscript)->Name("find_absent/ours")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem)->Name("find_absent/limit")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindInTranscript)
    ->Name("find_absent_nocase/ours")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memmem)->Name("find_absent_nocase/limit")->Arg(0)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
