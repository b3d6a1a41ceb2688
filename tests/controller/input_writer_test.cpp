// The input writer on its own, where the controller never lets it go: a write with no pipe to
// write to, and one into a pipe that has lost its last reader. Both end at once, with what was
// sent counted, and neither ends the program (SIGPIPE on POSIX).

#include "InputWriter.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string_view>

using namespace std::chrono_literals;

namespace {

// A writer with the parts that it borrows, as a controller holds them, and no child.
struct LoneWriter {
    ControllerLimits limits{0ms, 10s, 1 << 20};
    ProgressTeller progress;
    ChildProcess child;
    OutputReader output{nullptr, limits};
    InputWriter input{output, child, progress, limits};
};

struct BrokenCase {
    const char* name;
    bool pipe; // the writer has made its pipe, then let go of the child's end
    InputWriter::Written how;
    bool withCause;
};

void PrintTo(const BrokenCase& row, std::ostream* out) {
    *out << row.name;
}

class BrokenInput : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenInput, EndsTheWriteAtOnceAndCountsNothingSent) {
    LoneWriter writer;
    if (GetParam().pipe) {
        ASSERT_TRUE(writer.input.createPipe());
        ASSERT_TRUE(writer.input.makeOurEndPrivate());
        writer.input.releaseChildsEnd(); // the pipe's last reader
    }
    const std::string_view line = "broken pipe\n";
    InputWriter::Send send{0, line.size()};
    const auto begin = std::chrono::steady_clock::now();
    const InputWriter::Outcome written = writer.input.write(line, send);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, writer.limits.stall)
        << "the write waited instead of failing";
    EXPECT_EQ(written.how, GetParam().how);
    EXPECT_EQ(!written.cause, GetParam().withCause) << written.cause.cause;
    EXPECT_EQ(send.sent, 0u) << "bytes that reached no reader counted as sent";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenInput,
    testing::Values(BrokenCase{"NoPipe", false, InputWriter::Written::closed, false},
                    BrokenCase{"NoReader", true, InputWriter::Written::failed, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
