// Children that misbehave: whatever the child does, every call of the controller returns within
// its bound, no descriptor outlives the controller, the child ends and is reaped, and every byte
// the child wrote comes out of the reads exactly once, in order.
#include "Numbered.h"
#include "Pipe_ctrls.h"
#include "Session.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_support::helper;
using test_support::Session;
using test_support::TempDir;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// Shortened through the test seam, so that a failing write costs a fraction of a second.
constexpr auto writeTimeout = 300ms;
// What a loaded machine (ctest -j, sanitizers) may add to a call beyond its own bound.
constexpr auto readMargin = 300ms;
constexpr auto writeMargin = 1000ms;
constexpr Clock::duration writeBound = writeTimeout + writeMargin;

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

// The calls a row makes on its session, each timed against its bound.
class BoundedCalls {
  public:
    BoundedCalls(Session& session, const TempDir& files) : session(session), files(files) {}

    std::string lastError() { return session->getLastError(); }

    void sendLine(const std::string& text, int code) {
        const auto began = Clock::now();
        EXPECT_EQ(session->sendLine(text), code) << "sendLine(" << text << ")";
        EXPECT_LT(Clock::now() - began, writeBound) << "sendLine(" << text << ")";
    }

    // Sends the first `size` bytes of the numbered stream as a file.
    void sendFile(std::size_t size, int code, SendBound bound = {}) {
        const std::string name = files.numberedFile("sent-" + std::to_string(size), size);
        const auto began = Clock::now();
        EXPECT_EQ(session->sendFile(name), code) << session->getLastError();
        const auto took = Clock::now() - began;
        EXPECT_GE(took, bound.atLeast) << "sendFile of " << size << " bytes";
        EXPECT_LT(took, bound.atMost) << "sendFile of " << size << " bytes";
    }

    // One read; it never waits for the child beyond the pause.
    void read() {
        const auto began = Clock::now();
        EXPECT_EQ(session->readOutput(), 0);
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

  private:
    Session& session;
    const TempDir& files;
};

struct FaultRow {
    const char* name;
    std::string program;
    std::function<void(BoundedCalls&)> drive;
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
     [](BoundedCalls& s) {
         s.sendFile(10 * MiB, pipe_errors::writeToChild);
         s.read();
         // The input pipe is still full: the next write gives up within its bound too.
         s.sendLine("still there?", pipe_errors::writeToChild);
     },
     numbered(0)},
    {"ClosesItsOutputEarlyAndReadsOn", helper("close_stdout"),
     [](BoundedCalls& s) { s.sendFile(MiB, 0); }, numbered(100 * NumberedStream::recordSize)},
    {"Floods100MiBWhileTheControllerIsIdle", helper("numbered_lines"),
     [](BoundedCalls&) { std::this_thread::sleep_for(300ms); }, numbered(100 * MiB),
     std::to_string(100 * MiB)},
    {"ReadsSlowly", helper("slow_reader"),
     [](BoundedCalls& s) {
         // Three times the pipe's 64 KiB: the write lasts well beyond its timeout and still
         // completes, because every page the child frees is progress.
         s.sendFile(192 * KiB, 0, {writeTimeout, 30s});
     },
     numbered(192 * KiB / 4096 * NumberedStream::recordSize)},
    {"EchoesEverythingDuringALargeSendFile", "/bin/cat",
     [](BoundedCalls& s) {
         s.sendFile(10 * MiB, 0, {0s, 30s});
     },
     numbered(10 * MiB)},
    {"WritesNulInvalidUtf8LongLineAndCrOnly", helper("awkward_output"),
     [](BoundedCalls& s) {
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
    const auto began = Clock::now();
    Session session(row.program, row.parameters, capture,
                    {.readDelay = 0ms, .writeTimeout = writeTimeout});
    EXPECT_LT(Clock::now() - began, 2s);
    ASSERT_EQ(session.startCode, 0) << session->getLastError();
    const int child = static_cast<int>(session.pid);
    ASSERT_GT(child, 0);
    BoundedCalls calls(session, files);
    row.drive(calls);
    calls.readUntil(row.output.size);
    calls.read();
    EXPECT_EQ(output.lastChunk, 0u) << "output beyond what the child wrote";

    // The deleted controller has closed the child's input; every child here then ends, and
    // the session fails the test when it does not.
    session.end();
    EXPECT_EQ(test_support::processState(child), '?') << "the child is still there";
    EXPECT_EQ(test_support::openDescriptorCount(), descriptorsBefore);
    EXPECT_EQ(output.bytes, row.output.size);
    EXPECT_FALSE(output.firstDifference) << "first wrong byte at " << *output.firstDifference;
    EXPECT_LE(output.largestChunk, pipeCtrl::chunkSize);
    received = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Children, FaultTable, ::testing::ValuesIn(faultRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
