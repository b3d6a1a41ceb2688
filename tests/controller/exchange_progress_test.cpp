// Long sends: sendFile tells its progress and can be cancelled, and a write that gives up says
// how much of the line or file reached the child's input pipe.

#include "Exchange.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>

using namespace exchange;
using namespace expected;

namespace {

struct ProgressCall {
    std::uint64_t sent;
    std::uint64_t total;
    Clock::time_point at;
};

// The byte count in a message such as "... Wysłano 1 234 567 z 9 bajtów.", without its spaces,
// when the message has that form; checked as text so that the grouping is checked too.
std::string sentCount(const std::string& message, const std::string& totalText) {
    // std::regex, as GoogleTest's own on Windows knows no classes or repeats.
    const std::regex pattern(".* Wysłano [0-9]{1,3}( [0-9]{3})* z " + totalText + " bajtów\\.");
    EXPECT_TRUE(std::regex_match(message, pattern)) << message;
    const std::size_t from = message.find("Wysłano ") + std::string("Wysłano ").size();
    std::string digits = message.substr(from, message.find(" z ", from) - from);
    std::erase(digits, ' ');
    return digits;
}

// Against a child that reads slowly the transfer takes about a second: the hook hears of it
// regularly, never more often than every 50 ms, with a growing count and the file's size.
TEST(Progress, IsToldRegularlyWithAGrowingCountAndTheFilesSize) {
    constexpr std::size_t size = 192 << 10;
    TempDir folder;
    const std::string file = folder.numberedFile("slow", size);
    Session child(helper("slow_reader"), "", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    std::vector<ProgressCall> calls;
    child->setProgress([&calls](std::uint64_t sent, std::uint64_t total) {
        calls.push_back({sent, total, Clock::now()});
        return true;
    });

    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();

    ASSERT_GE(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(calls[i].total, size);
        EXPECT_LE(calls[i].sent, size);
        if (i > 0) {
            EXPECT_GE(calls[i].sent, calls[i - 1].sent);
            EXPECT_GE(calls[i].at - calls[i - 1].at, 45ms) << "the hook was called too often";
        }
    }
    EXPECT_GT(calls.back().sent, calls.front().sent);

    // The child checked every byte it took: one record per 4096 and nothing else.
    EXPECT_EQ(child->stop(), 0);
    EXPECT_EQ(captured().text, numberedBytes(size / 4096 * NumberedStream::recordSize));
}

// Cancelled on the third call: -15 at once, the message counts what was sent, the child gets
// exactly that, and the file is released.
TEST(Progress, ReturningFalseCancelsAndTheChildGetsWhatWasCounted) {
    constexpr std::size_t size = 1 << 20;
    TempDir folder;
    const std::string file = folder.numberedFile("big", size);
    Session child(helper("slow_reader"), "", collect, SessionTiming{.readDelay = 10s});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    int calls = 0;
    std::uint64_t cancelledAt = 0;
    Clock::time_point cancelled;
    child->setProgress([&](std::uint64_t sent, std::uint64_t) {
        if (++calls < 3) {
            return true;
        }
        cancelledAt = sent;
        cancelled = Clock::now();
        return false;
    });

    EXPECT_EQ(child->sendFile(file), pipe_errors::transferCancelled);
    EXPECT_LT(Clock::now() - cancelled, 500ms) << "the transfer went on after the cancel";
    EXPECT_EQ(calls, 3);
    const std::string message = child->getLastError();
    EXPECT_THAT(message, testing::StartsWith(transferCancelled + " Wysłano "));
    const std::uint64_t counted = std::stoull(sentCount(message, "1 048 576"));
#ifdef _WIN32
    // The hook is told what had reached the pipe when it was called; the message, what had when
    // the cancel took effect. Meanwhile the write end's thread may have put more of what it
    // held on its way into the pipe, never more than its 64 KiB buffer.
    constexpr std::uint64_t mostOnItsWay = 64 * 1024;
    EXPECT_GE(counted, cancelledAt);
    EXPECT_LE(counted, cancelledAt + mostOnItsWay)
        << counted << " counted, " << cancelledAt << " when cancelled";
#else
    EXPECT_EQ(counted, cancelledAt);
#endif
    EXPECT_FALSE(heldForTransfer(file));

    // Whole pieces only, so the child's records count every byte it took.
    EXPECT_EQ(counted % 4096, 0u);
    EXPECT_GT(cancelledAt, 0u);
    // stop would ask the hook too, which cancels everything by now.
    child->setProgress(nullptr);
    EXPECT_EQ(child->stop(), 0);
    const std::size_t records = counted / 4096;
#ifdef _WIN32
    // A cancelled piece that the child had begun to read is not counted: its bytes can give the
    // child one record more.
    EXPECT_TRUE(captured().text == numberedBytes(records * NumberedStream::recordSize) ||
                captured().text == numberedBytes((records + 1) * NumberedStream::recordSize))
        << captured().text;
#else
    EXPECT_EQ(captured().text, numberedBytes(records * NumberedStream::recordSize));
#endif
}

// A hook that throws ends the transfer as well; the exception is the caller's, the file is
// released all the same.
TEST(Progress, AHookThatThrowsLeavesTheFileReleased) {
    TempDir folder;
    const std::string file = folder.numberedFile("big", 1 << 20);
    Session child(helper("ignore_input"), "");
    child.killOnEnd = true; // bytes left in its pipe keep it from seeing the end on Windows
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    child->setProgress([](std::uint64_t, std::uint64_t) -> bool { throw std::runtime_error("x"); });

    EXPECT_THROW(child->sendFile(file), std::runtime_error);
    EXPECT_FALSE(heldForTransfer(file));
#ifdef _WIN32
    // Wine counts no handles; that nobody holds the file any more shows it was closed.
    const HANDLE unshared = ::CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(unshared, INVALID_HANDLE_VALUE) << "the file is still held";
    ::CloseHandle(unshared);
#else
    EXPECT_EQ(openDescriptorCount(), descriptors);
#endif
}

// A cancel while the write waits for a child that reads nothing ends the wait, long before the
// write would give up; the child gets exactly what the message counts.
TEST(Progress, ACancelEndsAWaitingWrite) {
    TempDir folder;
    const std::string file = folder.numberedFile("big", 1 << 20);
    const std::string told = folder.file("told");
    Session child(helper("held_input"), told);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    child->setProgress([](std::uint64_t, std::uint64_t) { return false; });

    const auto begin = Clock::now();
    EXPECT_EQ(child->sendFile(file), pipe_errors::transferCancelled);
    EXPECT_LT(Clock::now() - begin, pipeCtrl::writeTimeout / 2);
    EXPECT_EQ(child->getLastError(), transferCancelled + sent(newPipeRoomText, "1 048 576"));
    EXPECT_EQ(bytesTheChildGot(*child, told), newPipeRoom);
}

struct StalledCase {
    const char* name;
    bool isFile;         // a file of 1 MiB, otherwise a line of 1 MiB and its line feed
    std::string ofTotal; // the message's end, after the count of what reached the pipe
};

void PrintTo(const StalledCase& row, std::ostream* out) {
    *out << row.name;
}

class StalledWrite : public testing::TestWithParam<StalledCase> {};

// A child that reads nothing takes what the pipe holds; the write gives up once nothing has moved
// for the write timeout, the message says how much reached the pipe, to the byte, and the child
// gets exactly that.
TEST_P(StalledWrite, SaysHowMuchReachedThePipe) {
    const StalledCase& row = GetParam();
    TempDir folder;
    const std::string content = numberedBytes(1 << 20);
    const std::string file = folder.write("big", content);
    const std::string told = folder.file("told");
    constexpr auto writeTimeout = 300ms;
    Session child(helper("held_input"), told, collect, SessionTiming{.writeTimeout = writeTimeout});
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(row.isFile ? child->sendFile(file) : child->sendLine(content), -14);
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, writeTimeout);
    EXPECT_LT(took, writeTimeout + 2s);
    EXPECT_EQ(child->getLastError(), writeFailed + " Wysłano " + newPipeRoomText + row.ofTotal);
    EXPECT_EQ(bytesTheChildGot(*child, told), newPipeRoom);
}

INSTANTIATE_TEST_SUITE_P(Exchange, StalledWrite,
                         testing::Values(StalledCase{"Line", false, " z 1 048 577 bajtów."},
                                         StalledCase{"File", true, " z 1 048 576 bajtów."}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
