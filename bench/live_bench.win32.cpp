// The window's live output on Windows, next to the least the system needs for the same bytes:
// - ours: cmd.exe's loop of numbered lines (`for /L %i in (1,1,LINES) do @echo %i`), started by
//   "Uruchom" in a fresh window with "Odczytuj na bieżąco" on, until every byte the loop writes
//   is in the view; the start's 500 ms pause, which the user waits for too, included;
// - limit: the same loop piped straight into a reader, ReadFile of 4096 bytes until the pipe
//   ends, as `... | wc` would read it.
// The rounds of ours and the limit take turns. Prints one CSV line per role with the median time
// in milliseconds: live,role,median_ms,rounds.
//
//   live_bench [ROUNDS [LINES]]     7 rounds of 20,000 lines by default

#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

const wchar_t* const cmdPath = L"C:\\Windows\\System32\\cmd.exe";

std::wstring loopParameters(int lines) {
    return L"/c for /L %i in (1,1," + std::to_wstring(lines) + L") do @echo %i";
}

// What the loop writes: each number and CR LF.
qint64 loopBytes(int lines) {
    qint64 bytes = 0;
    for (int i = 1; i <= lines; ++i) {
        bytes += static_cast<qint64>(std::to_string(i).size()) + 2;
    }
    return bytes;
}

double millisecondsSince(Clock::time_point begin) {
    return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

// -1 when not every byte reached the view within a minute.
double ours(int lines) {
    TForm1 window;
    window.show();
    window.findChild<QAction*>("liveAction")->setChecked(true);
    window.Edit2->setText(QString::fromWCharArray(cmdPath));
    window.Edit4->setText(QString::fromStdWString(loopParameters(lines)));
    const qint64 expected = loopBytes(lines);
    const auto begin = Clock::now();
    window.Button2->click();
    QElapsedTimer waited;
    waited.start();
    while (window.Memo1->transcript().childBytesAppended() < expected &&
           waited.elapsed() < 60'000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const double took = millisecondsSince(begin);
    return window.Memo1->transcript().childBytesAppended() == expected ? took : -1;
}

double limit(int lines) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    if (::CreatePipe(&outRead, &outWrite, &inherit, 0) == 0) {
        return -1;
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::wstring line = std::wstring(L"\"") + cmdPath + L"\" " + loopParameters(lines);
    PROCESS_INFORMATION child{};
    const auto begin = Clock::now();
    const BOOL started = ::CreateProcessW(cmdPath, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &child);
    ::CloseHandle(outWrite);
    if (started == 0) {
        ::CloseHandle(outRead);
        return -1;
    }
    qint64 bytes = 0;
    char piece[4096];
    DWORD got = 0;
    while (::ReadFile(outRead, piece, sizeof piece, &got, nullptr) != 0 && got > 0) {
        bytes += got;
    }
    const double took = millisecondsSince(begin);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(outRead);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    return bytes == loopBytes(lines) ? took : -1;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 7;
    const int lines = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 20'000;
    std::vector<double> oursTimes;
    std::vector<double> limitTimes;
    for (int round = 0; round < rounds; ++round) {
        // Ours first in even rounds, the limit first in odd ones.
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (round % 2 == 0);
            const double took = oursNow ? ours(lines) : limit(lines);
            if (took < 0) {
                std::fprintf(stderr, "live/%s failed\n", oursNow ? "ours" : "limit");
                return 1;
            }
            (oursNow ? oursTimes : limitTimes).push_back(took);
        }
    }
    std::printf("live,ours,%.1f,%d\n", median(oursTimes), rounds);
    std::printf("live,limit,%.1f,%d\n", median(limitTimes), rounds);
    return 0;
}
