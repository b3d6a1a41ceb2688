// Sends that outgrow every buffer: an echo of more than the kept output holds, and a child that
// is too busy to read for longer than the stall limit while a progress function waits for it.

#include "Echo.h"
#include "Exchange.h"

#include <gtest/gtest.h>

using namespace exchange;

namespace {

std::chrono::milliseconds since(Clock::time_point begin) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// The child copies its input to its output. Once 64 MiB are kept, what it echoes goes to the
// capture function during the send, so the child never waits for room and the send never gives
// up; the rest comes with stop. Every byte comes back, once, in order. A gigabyte runs with the
// soak (echo_soak_test).
TEST(Send, AnEchoOfOneHundredMebibytesComesBackWholeAndInOrder) {
    expectEchoWhole(100u << 20);
}

struct BusyChildCase {
    const char* name;
    bool isFile; // a file of 1 MiB, otherwise a line of 1 MiB and its line feed
};

void PrintTo(const BusyChildCase& row, std::ostream* out) {
    *out << row.name;
}

class BusyChild : public testing::TestWithParam<BusyChildCase> {};

// The child reads nothing for longer than the stall limit. With a progress function the send
// waits for it, telling its progress all the while, and everything arrives.
TEST_P(BusyChild, ASendWithAProgressFunctionWaitsForIt) {
    const BusyChildCase& row = GetParam();
    constexpr std::chrono::milliseconds busy = pipeCtrl::writeTimeout + 1s;
    const std::string content = numberedBytes(1 << 20);
    TempDir folder;
    const std::string file = folder.write("file", content);
    Session child(helper("read_after"), std::to_string(busy.count()), collect,
                  SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    std::vector<Clock::time_point> calls;
    std::uint64_t lastTotal = 0;
    child->setProgress([&](std::uint64_t, std::uint64_t total) {
        calls.push_back(Clock::now());
        lastTotal = total;
        return true;
    });

    const auto begin = Clock::now();
    EXPECT_EQ(row.isFile ? child->sendFile(file) : child->sendLine(content), 0)
        << child->getLastError();
    EXPECT_GE(since(begin), busy - 500ms);
    EXPECT_EQ(lastTotal, row.isFile ? content.size() : content.size() + 1);
    ASSERT_GT(calls.size(), 10u);
    Clock::duration longestGap{};
    for (std::size_t i = 1; i < calls.size(); ++i) {
        longestGap = std::max(longestGap, calls[i] - calls[i - 1]);
    }
    EXPECT_LT(longestGap, 500ms) << "the progress function was not told while the write waited";

    child->setProgress(nullptr);
    EXPECT_EQ(child->stop(), 0) << child->getLastError();
    const std::string expected = row.isFile ? content : content + "\n";
    EXPECT_EQ(captured().text.size(), expected.size());
    EXPECT_TRUE(captured().text == expected) << "the echo differs";
}

INSTANTIATE_TEST_SUITE_P(Send, BusyChild,
                         testing::Values(BusyChildCase{"File", true}, BusyChildCase{"Line", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// However long a progress function lets a send wait, a child that ends meanwhile ends it at
// once, and the message says how.
TEST(Send, AChildThatEndsDuringASendWithProgressGivesMinus14AtOnce) {
    TempDir folder;
    const std::string file = folder.numberedFile("file", 8 << 20);
    Session child(helper("exit_midway"), "");
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    child->setProgress([](std::uint64_t, std::uint64_t) { return true; });

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), -14);
    EXPECT_LT(since(begin), 1500ms);
    const std::string message = child->getLastError();
    EXPECT_NE(message.find(" Proces zakończył działanie (kod 9)."), std::string::npos) << message;
}

} // namespace
