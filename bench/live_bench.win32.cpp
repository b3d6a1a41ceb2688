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

#include "Rounds.h"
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

using bench::Clock;
using bench::millisecondsSince;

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

} // namespace

int main(int argc, char** argv) {
    const QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 7;
    const int lines = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 20'000;
    bench::Times times;
    for (int round = 0; round < rounds; ++round) {
        if (!bench::runRound(
                round, "live", times, [lines] { return ours(lines); },
                [lines] { return limit(lines); })) {
            return 1;
        }
    }
    bench::printMedians("live", times, rounds);
    return 0;
}
