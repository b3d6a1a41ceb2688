// readOutput: the pause, chunks of at most 4096 bytes, every byte once and in order. That
// standard output and error arrive in the order written is shown in started_child_test.cpp.

#include "Exchange.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace exchange;

namespace {

// The offset of the first byte where `actual` leaves `expected`, for a readable failure.
std::size_t firstDifference(const std::string& actual, const std::string& expected) {
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return static_cast<std::size_t>(a - actual.begin());
}

TEST(ReadOutput, ReturnsAMegabyteOfLinesOnceAndInOrder) {
    const std::string expected = numberedBytes(1 << 20);
    Session child(helper("numbered_lines"), std::to_string(expected.size()));
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    readAll(*child, expected.size());
    ASSERT_EQ(child->readOutput(), 0);

    const std::string& text = captured().text;
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected) << "first difference at byte " << firstDifference(text, expected);
    EXPECT_LE(*std::max_element(captured().chunkSizes.begin(), captured().chunkSizes.end()), 4096u);
    EXPECT_EQ(captured().chunkSizes.back(), 0u) << "output came after the end";
}

// 8193 bytes waiting in the pipe come out as 4096, 4096 and 1, then nothing.
TEST(ReadOutput, CutsWaitingOutputIntoChunksOf4096) {
    const std::string expected = numberedBytes(2 * 4096 + 1);
    Session child(helper("numbered_lines"), std::to_string(expected.size()));
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(waitForOutput(*child, static_cast<int>(expected.size())));

    for (int read = 0; read < 4; ++read) {
        ASSERT_EQ(child->readOutput(), 0);
    }
    EXPECT_EQ(captured().chunkSizes, (std::vector<std::size_t>{4096, 4096, 1, 0}));
    EXPECT_EQ(captured().text, expected);
}

// The callback sees a chunk as text up to its first NUL, so the NUL is left out and what
// follows it in the same read arrives in the same call.
TEST(ReadOutput, LeavesANulOutAndKeepsWhatFollowsIt) {
    Session child(helper("nul_inside"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(waitForOutput(*child, 13));

    ASSERT_EQ(child->readOutput(), 0);
    ASSERT_EQ(child->readOutput(), 0);
    EXPECT_EQ(captured().text, "beforeafter\n");
    EXPECT_EQ(captured().chunkSizes, (std::vector<std::size_t>{12, 0}));
}

// A child with nothing to say: the read pauses, then hands over the empty chunk at once
// instead of waiting for output.
TEST(ReadOutput, HandsTheEmptyChunkRightAfterThePauseWhenTheChildIsSilent) {
    Session child(helper("copy_input"), "", collect, SessionTiming{.readDelay = 100ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(child->readOutput(), 0);
    const auto took = Clock::now() - begin;

    EXPECT_GE(took, 100ms) << "the read did not pause first";
    EXPECT_LT(took, 100ms + 2s) << "the read waited for output";
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

// Without a capture function the read still pauses, then fails and takes nothing: the output
// is there for the next read.
TEST(ReadOutput, WithoutCaptureFunctionFailsAndLeavesTheOutput) {
    const std::string expected = numberedBytes(100);
    Session child(helper("numbered_lines"), std::to_string(expected.size()), nullptr,
                  SessionTiming{.readDelay = 100ms});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    ASSERT_TRUE(waitForOutput(*child, static_cast<int>(expected.size())));

    const auto begin = Clock::now();
    EXPECT_EQ(child->readOutput(), -5);
    EXPECT_GE(Clock::now() - begin, 100ms) << "the read did not pause first";
    EXPECT_EQ(child->getLastError(), "Niezdefiniowany wskaźiik funkcji przechwytującej.");
    EXPECT_EQ(child->outputHandedOver(), 0u);
    EXPECT_EQ(child->outputNotHandedOver(), expected.size());
    EXPECT_EQ(child->readAvailable(), -5);
    EXPECT_EQ(child->outputNotHandedOver(), expected.size()) << "readAvailable took some";
}

} // namespace
