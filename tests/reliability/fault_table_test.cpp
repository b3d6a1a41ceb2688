// Children that misbehave: whatever the child does, every call of the controller returns within
// its bound, no descriptor outlives the controller, the child ends and is reaped, and every byte
// the child wrote comes out of the reads exactly once, in order.
#include "Numbered.h"
#include "PipeCtrlTestAccess.h"
#include "Pipe_ctrls.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::helper;
using test_support::TempDir;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Shortened through the test seam, so that a failing write costs a fraction of a second.
constexpr auto writeTimeout = 300ms;
// What a loaded machine (ctest -j, sanitizers) may add to a call beyond its own bound.
constexpr auto readMargin = 300ms;
constexpr auto writeMargin = 1000ms;
constexpr Clock::duration writeBound = writeTimeout + writeMargin;

const std::string writeFailed = "Błąd zapisu do standardowego wejścia procesu.";

// The output a row expects: the numbered stream of `size` bytes, or `literal` when given.
struct ExpectedOutput {
    std::size_t size = 0;
    std::optional<std::string> literal;
};

ExpectedOutput numbered(std::size_t bytes) {
    return {bytes, std::nullopt};
}
ExpectedOutput literal(std::string bytes) {
    return {bytes.size(), std::move(bytes)};
}

// Compares the chunks with the expected output as they arrive, so that 100 MiB need no copy.
struct Received {
    explicit Received(const ExpectedOutput& expected) : expected(expected) {}

    void take(const char* chunk) {
        lastChunk = std::strlen(chunk);
        largestChunk = std::max(largestChunk, lastChunk);
        for (std::size_t i = 0; i < lastChunk; ++i, ++bytes) {
            const char want = bytes >= expected.size ? '\0'
                              : expected.literal     ? (*expected.literal)[bytes]
                                                     : stream.next();
            if (!firstDifference && chunk[i] != want) {
                firstDifference = bytes;
            }
        }
    }

    const ExpectedOutput& expected;
    NumberedStream stream;
    std::size_t bytes = 0;
    std::size_t lastChunk = 0;
    std::size_t largestChunk = 0;
    std::optional<std::size_t> firstDifference;
};

Received* received = nullptr;
void capture(const char* chunk) {
    received->take(chunk);
}

struct SendBound {
    Clock::duration atLeast = 0s;
    Clock::duration atMost = writeBound;
};

// One controller and its child, every call timed against its bound.
class Session {
  public:
    Session(const std::string& program, const std::string& parameters, const TempDir& files)
        : controller(new pipeCtrl(program, parameters, capture)), files(files) {
        pipeCtrlTestAccess::setReadDelay(*controller, 0ms);
        pipeCtrlTestAccess::setWriteTimeout(*controller, writeTimeout);
        const auto started = Clock::now();
        EXPECT_EQ(controller->start(), 0) << controller->getLastError();
        EXPECT_LT(Clock::now() - started, 2s);
        childPid = static_cast<pid_t>(pipeCtrlTestAccess::processId(*controller));
    }
    ~Session() { delete controller; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return childPid; }
    std::string lastError() const { return controller->getLastError(); }

    void sendLine(const std::string& text, int code) {
        const auto began = Clock::now();
        EXPECT_EQ(controller->sendLine(text), code) << "sendLine(" << text << ")";
        EXPECT_LT(Clock::now() - began, writeBound) << "sendLine(" << text << ")";
    }

    // Sends the first `size` bytes of the numbered stream as a file.
    void sendFile(std::size_t size, int code, SendBound bound = {}) {
        const std::string name = files.numberedFile("sent-" + std::to_string(size), size);
        const auto began = Clock::now();
        EXPECT_EQ(controller->sendFile(name), code) << controller->getLastError();
        const auto took = Clock::now() - began;
        EXPECT_GE(took, bound.atLeast) << "sendFile of " << size << " bytes";
        EXPECT_LT(took, bound.atMost) << "sendFile of " << size << " bytes";
    }

    // One read; it never waits for the child beyond the pause.
    void read() {
        const auto began = Clock::now();
        EXPECT_EQ(controller->readOutput(), 0);
        EXPECT_LT(Clock::now() - began, readMargin);
    }

    // Reads until `bytes` have arrived in all, or `limit` has passed.
    void readUntil(std::size_t bytes, Clock::duration limit = 60s) {
        const auto deadline = Clock::now() + limit;
        while (received->bytes < bytes && Clock::now() < deadline) {
            read();
            if (received->lastChunk == 0) {
                std::this_thread::sleep_for(1ms); // the child is busy: no need to spin
            }
        }
    }

    // Waits until the child has ended, without reaping it; how it ended.
    siginfo_t waitForEnd() {
        siginfo_t info{};
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            info = {};
            if (::waitid(P_PID, static_cast<id_t>(childPid), &info, WEXITED | WNOHANG | WNOWAIT) ==
                    0 &&
                info.si_pid == childPid) {
                return info;
            }
            std::this_thread::sleep_for(2ms);
        }
        ADD_FAILURE() << "the child did not end";
        return info;
    }

  private:
    pipeCtrl* controller;
    const TempDir& files;
    pid_t childPid = 0;
};

struct FaultRow {
    const char* name;
    std::string program;
    std::function<void(Session&)> drive;
    ExpectedOutput output;
    std::string parameters{};
};

std::string awkwardOutput() {
    std::string bytes = "before a NUL"; // the NUL that ended its chunk is not seen
    bytes += "\xff\xfe\xc3\x28 invalid \xe2\x82 UTF-8\n";
    for (std::size_t i = 0; i < MiB; ++i) {
        bytes += static_cast<char>('a' + i % 26);
    }
    return bytes + "cr1\rcr2\rcr3\r";
}

const FaultRow faultRows[] = {
    {"NeverReadsNorWrites", helper("ignore_input"),
     [](Session& s) {
         s.sendFile(10 * MiB, pipe_errors::writeToChild);
         s.read();
         // The input pipe is still full: the next write gives up within its bound too.
         s.sendLine("still there?", pipe_errors::writeToChild);
     },
     numbered(0)},
    {"EndsAtOnce", "/bin/true",
     [](Session& s) {
         const siginfo_t end = s.waitForEnd();
         EXPECT_EQ(end.si_code, CLD_EXITED);
         // Nothing goes to a child that has ended, though the pipe would take it.
         const std::string ended = writeFailed + " Proces zakończył działanie (kod 0).";
         s.sendLine("anyone?", pipe_errors::writeToChild);
         EXPECT_EQ(s.lastError(), ended);
         s.sendFile(MiB, pipe_errors::writeToChild);
         EXPECT_EQ(s.lastError(), ended);
     },
     numbered(0)},
    {"KilledBySigkillInTheMiddleOfSendFile", helper("exit_midway"),
     [](Session& s) {
         // The kill comes after 1 048 576 bytes; the pipe may hold up to 65 536 more.
         s.sendFile(10 * MiB, pipe_errors::writeToChild);
         const std::string sent = "1 (0[4-9][0-9]|1[01][0-9]) [0-9]{3}";
         EXPECT_THAT(s.lastError(),
                     testing::MatchesRegex(writeFailed + " Wysłano " + sent +
                                           " z 10 485 760 bajtów\\. Proces zakończony sygnałem 9 "
                                           "\\(SIGKILL\\)\\."));
     },
     // One record per 64 KiB taken before the kill.
     numbered(16 * NumberedStream::recordSize), "sigkill"},
    {"ClosesItsOutputEarlyAndReadsOn", helper("close_stdout"),
     [](Session& s) { s.sendFile(MiB, 0); }, numbered(100 * NumberedStream::recordSize)},
    {"Floods100MiBWhileTheControllerIsIdle", helper("numbered_lines"),
     [](Session&) { std::this_thread::sleep_for(300ms); }, numbered(100 * MiB),
     std::to_string(100 * MiB)},
    {"ReadsSlowly", helper("slow_reader"),
     [](Session& s) {
         // Three times the pipe's 64 KiB: the write lasts well beyond its timeout and still
         // completes, because every page the child frees is progress.
         s.sendFile(192 * KiB, 0, {writeTimeout, 30s});
     },
     numbered(192 * KiB / 4096 * NumberedStream::recordSize)},
    {"EchoesEverythingDuringALargeSendFile", "/bin/cat",
     [](Session& s) {
         s.sendFile(10 * MiB, 0, {0s, 30s});
     },
     numbered(10 * MiB)},
    {"WritesNulInvalidUtf8LongLineAndCrOnly", helper("awkward_output"),
     [](Session& s) {
         s.readUntil(std::strlen("before a NUL"));
         s.sendLine("go on", 0);
     },
     literal(awkwardOutput())},
};

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, CallsStayBoundedAndNothingIsLostOrLeft) {
    const FaultRow& row = GetParam();
    const TempDir files;
    Received output(row.output);
    received = &output;
    const int descriptorsBefore = test_support::openDescriptorCount();
    pid_t child = 0;
    {
        Session session(row.program, row.parameters, files);
        child = session.pid();
        ASSERT_GT(child, 0);
        row.drive(session);
        session.readUntil(row.output.size);
        session.read();
        EXPECT_EQ(output.lastChunk, 0u) << "output beyond what the child wrote";
    }
    // The deleted controller has closed the child's input; every child here then ends.
    const bool reaped = test_support::reaped(child, 10s);
    if (!reaped) {
        ::kill(child, SIGKILL);
        test_support::reaped(child, 5s);
    }
    EXPECT_TRUE(reaped) << "the child did not end after its controller was deleted";
    EXPECT_EQ(test_support::openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(output.bytes, row.output.size);
    EXPECT_FALSE(output.firstDifference) << "first wrong byte at " << *output.firstDifference;
    EXPECT_LE(output.largestChunk, pipeCtrl::chunkSize);
    received = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Children, FaultTable, ::testing::ValuesIn(faultRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
