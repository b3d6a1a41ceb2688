// How long the program takes from its exec to its window first mapped on the X server, and the
// most memory it has used by then, against a minimal Qt program that shows the same 16 widgets
// (bench/minimal_window.cpp). Both run as whole processes, started the same way: this client
// watches the root window for the MapNotify of a new top-level window, then kills the program
// and takes its peak resident size from wait4. Needs an X server without a window manager
// (Xvfb); run with --benchmark_enable_random_interleaving.

#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Longest wait for a window before the run counts as failed.
constexpr std::chrono::seconds mapTimeout{20};

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// The display, with MapNotify of every child of the root window selected.
class Display {
  public:
    Display() : connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection.get()) != 0) {
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const xcb_void_cookie_t selected = xcb_change_window_attributes_checked(
            connection.get(), screen->root, XCB_CW_EVENT_MASK, &mask);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(connection.get(), selected), &std::free);
        usable = error == nullptr;
    }

    bool usable = false;

    // Drops events that came before the program under test was started.
    void discardEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
            std::free(event);
        }
    }

    // Waits until a window is mapped; false when `pid` ended first or the wait took too long.
    bool waitForMap(pid_t pid) {
        const auto deadline = Clock::now() + mapTimeout;
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection.get())) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::free(event);
                if (mapped) {
                    return true;
                }
            }
            if (xcb_connection_has_error(connection.get()) != 0) {
                return false;
            }
            pollfd fd{xcb_get_file_descriptor(connection.get()), POLLIN, 0};
            ::poll(&fd, 1, 100);
            if (fd.revents == 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
                return false;
            }
        }
        return false;
    }

  private:
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
};

Display& display() {
    static Display shared;
    return shared;
}

void measureFirstWindow(benchmark::State& state, const char* program) {
    Display& x = display();
    if (!x.usable) {
        state.SkipWithError("no X display to watch (run under xvfb-run)");
        return;
    }
    double peakKiB = 0;
    for (auto _ : state) {
        x.discardEvents();
        char* argv[] = {const_cast<char*>(program), nullptr};
        const auto begin = Clock::now();
        pid_t pid = 0;
        if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("the program did not start");
            break;
        }
        const bool mapped = x.waitForMap(pid);
        const auto end = Clock::now();
        ::kill(pid, SIGKILL);
        rusage usage{};
        int status = 0;
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (!mapped) {
            state.SkipWithError("the program showed no window");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        peakKiB += static_cast<double>(usage.ru_maxrss);
    }
    state.counters["peak_kib"] = benchmark::Counter(peakKiB, benchmark::Counter::kAvgIterations);
}

// How long the flood is watched in each round, after the child has started and the window has
// settled.
constexpr int floodMs = 1000;
constexpr int settleMs = 200;
constexpr int frameMs = 16;

// The longest time between two ticks of a timer with `intervalMs` while the event loop runs for
// `forMs`.
double longestGapMs(int intervalMs, int forMs) {
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QEventLoop loop;
    QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start(intervalMs);
    loop.exec();
    return static_cast<double>(longestNs) / 1e6;
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest pause of the event loop: the longest gap between turns, as a timer of no interval
// sees them, while `yes` floods the shown window with live output on.
void measureFloodPause(benchmark::State& state) {
    for (auto _ : state) {
        TForm1 window;
        window.show();
        window.findChild<QAction*>("liveAction")->setChecked(true);
        window.Edit2->setText(QStringLiteral("/usr/bin/yes"));
        window.Button2Click();
        waitMs(settleMs);
        state.SetIterationTime(longestGapMs(0, floodMs) / 1e3);
    }
}

// One frame on the same loop, idle: the longest interval of a 60 Hz timer.
void measureFrame(benchmark::State& state) {
    for (auto _ : state) {
        state.SetIterationTime(longestGapMs(frameMs, floodMs) / 1e3);
    }
}

} // namespace

BENCHMARK(measureFloodPause)
    ->Name("flood_pause/ours")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(measureFrame)
    ->Name("flood_pause/limit")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(measureFirstWindow, ours, PIPE_CONTROL_PROGRAM)
    ->Name("first_window/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(measureFirstWindow, limit, MINIMAL_WINDOW_PROGRAM)
    ->Name("first_window/limit")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window's rounds need an application; the first window's rounds start programs of their own.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
