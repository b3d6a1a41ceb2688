#pragma once

// What the data-exchange tests share: the expected messages, a capture function that keeps every
// chunk, a controller that ends its child when the test ends, files in a temporary folder,
// descriptor counts, what a pipe holds, and what a child that holds its input unread got.

#include "ExpectedMessages.h"
#include "Numbered.h"
#include "Session.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "platform/Pipe.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace exchange {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test_support::becomesReady;
using test_support::captured;
using test_support::collect;
using test_support::heldForTransfer;
using test_support::helper;
using test_support::withReadDelay;
// Counted on Linux only, from /proc: Wine's GetProcessHandleCount always says 0, so on Windows
// the tests cannot tell a leaked handle.
#ifndef _WIN32
using test_support::openDescriptorCount;
#endif

// Bytes waiting in the pipe whose read end is `readEnd`; -1 when unknown.
inline int bytesInPipe(platform::Handle readEnd) {
    const std::optional<std::size_t> bytes = platform::unreadBytes(readEnd);
    return bytes ? static_cast<int>(*bytes) : -1;
}

// Waits until at least `bytes` of the child's output wait for a read; false when the time is up.
inline bool waitForOutput(const pipeCtrl& ctrl, int bytes, std::chrono::milliseconds limit = 10s) {
    const auto deadline = Clock::now() + limit;
    while (ctrl.outputNotHandedOver() < static_cast<std::uint64_t>(bytes)) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Parameters of helper_sleep for a child that never reads its input. Long past any test, short
// enough that such a child does not linger should the test program be killed.
inline const std::string sleepLongerThanAnyTest = "60";

// What a new pipe takes before a write to it has to wait, as a number and as the messages write
// it: 64 KiB on Linux, 4096 bytes in a pipe of Windows' default size.
#ifdef _WIN32
inline constexpr int newPipeRoom = 4096;
inline const std::string newPipeRoomText = "4 096";
#else
inline constexpr int newPipeRoom = 64 << 10;
inline const std::string newPipeRoomText = "65 536";
#endif

// The most output of a child that writes at most 4096 bytes at a time that waits in the output
// pipe beyond what the controller keeps: what the pipe holds; on Windows also what its reading
// thread has read ahead (64 KiB), and a write of the child's that waits for room in the pipe,
// which a look into the pipe counts too.
#ifdef _WIN32
inline constexpr std::uint64_t outputPipeHolds = newPipeRoom + (64 << 10) + 4096;
#else
inline constexpr std::uint64_t outputPipeHolds = newPipeRoom;
#endif

// The number of bytes that a message such as "... Wysłano 1 048 576 z 9 bajtów." counts; 0 when
// it has no such count.
inline std::uint64_t sentBytes(const std::string& message) {
    const std::string before = " Wysłano ";
    const std::size_t from = message.find(before);
    const std::size_t to = from == std::string::npos ? from : message.find(" z ", from);
    if (to == std::string::npos) {
        return 0;
    }
    std::string digits = message.substr(from + before.size(), to - from - before.size());
    std::erase(digits, ' ');
    const bool number =
        !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    return number ? std::stoull(digits) : 0;
}

// For a child of helper_held_input, which reads nothing of its input until the file `told`
// exists: makes that file, ends the child's input, and returns the count of bytes that the child
// then read, as it writes it; -1 when it wrote none within the time. The captured output is read
// to that count's line.
inline long long bytesTheChildGot(pipeCtrl& ctrl, const std::string& told) {
    const std::size_t from = captured().text.size();
    std::ofstream(told).close();
    EXPECT_EQ(ctrl.closeInput(), 0) << ctrl.getLastError();
    const bool answered = test_support::waitUntil([&] {
        EXPECT_EQ(ctrl.readAvailable(), 0);
        return captured().text.find('\n', from) != std::string::npos;
    });
    if (!answered) {
        return -1;
    }
    const std::string line = captured().text.substr(from, captured().text.find('\n', from) - from);
    return line.empty() || line.find_first_not_of("0123456789") != std::string::npos
               ? -1
               : std::stoll(line);
}

using test_support::ProcessWatch;
using test_support::Session;
using test_support::SessionTiming;

// Reads with no pause until `expected` bytes have come or nothing came for `quiet`.
inline void readAll(pipeCtrl& ctrl, std::size_t expected, std::chrono::milliseconds quiet = 5s) {
    auto lastData = Clock::now();
    while (captured().text.size() < expected && Clock::now() - lastData < quiet) {
        const std::size_t before = captured().text.size();
        ASSERT_EQ(ctrl.readOutput(), 0);
        if (captured().text.size() != before) {
            lastData = Clock::now();
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
}

using test_support::fileContent;
using test_support::TempDir;

} // namespace exchange
