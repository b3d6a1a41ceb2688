// Thousands of start / send / read / delete cycles with a real child leave the program as they
// found it: the same descriptors, no zombie and no child left, and no memory that keeps growing.
// PIPECTRL_SOAK_CYCLES sets the number of cycles (2000 unless given).
#include "Pipe_ctrls.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of live heap bytes (its header is not shipped with every
// compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::size_t cycleCount() {
    const char* text = std::getenv("PIPECTRL_SOAK_CYCLES");
    return text != nullptr ? std::strtoul(text, nullptr, 10) : 2000;
}

// Memory that a leak would make grow. Under AddressSanitizer freed memory sits in quarantine and
// keeps the resident size growing, so there the allocator's count of live bytes stands in.
std::size_t memoryInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // The resident size (VmRSS).
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return 0;
#endif
}

std::string output;
void capture(const char* chunk) {
    output += chunk;
}

// One cycle: start cat, send a line and a file, read both back, delete the controller.
void cycle(std::size_t number, const std::string& file, const std::string& fileBytes) {
    output.clear();
    auto* controller = new pipeCtrl("/bin/cat", "", capture, test_support::withReadDelay(0ms));
    ASSERT_EQ(controller->start(), 0) << controller->getLastError();
    const std::string line = "cycle " + std::to_string(number);
    EXPECT_EQ(controller->sendLine(line), 0);
    EXPECT_EQ(controller->sendFile(file), 0) << controller->getLastError();
    const std::string expected = line + "\n" + fileBytes;
    const auto deadline = Clock::now() + 10s;
    while (output.size() < expected.size() && Clock::now() < deadline) {
        const std::size_t before = output.size();
        EXPECT_EQ(controller->readOutput(), 0);
        if (output.size() == before) {
            std::this_thread::sleep_for(50us);
        }
    }
    EXPECT_EQ(output, expected) << "cycle " << number;
    delete controller;
}

TEST(Soak, StartSendReadDeleteCyclesLeaveNothingBehind) {
    const std::size_t cycles = cycleCount();
    // Allocator and loader warm-up in the first cycles is not growth.
    const std::size_t warmUp = std::min<std::size_t>(300, cycles / 4);
    const test_support::TempDir files;
    const std::size_t fileSize = 100 * NumberedStream::recordSize;
    const std::string file = files.numberedFile("sent", fileSize);
    const std::string fileBytes = numberedBytes(fileSize);

    const int descriptorsBefore = test_support::openDescriptorCount();
    std::size_t memoryAfterWarmUp = 0;
    std::size_t mostChildren = 0;
    const auto began = Clock::now();
    for (std::size_t i = 0; i < cycles; ++i) {
        if (i == warmUp) {
            memoryAfterWarmUp = memoryInUse();
        }
        cycle(i, file, fileBytes);
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
        // Each start and delete reaps the children that have ended: they never pile up.
        if (i % 100 == 99) {
            mostChildren = std::max(mostChildren, test_support::childCount());
        }
    }
    const auto took = Clock::now() - began;
    const std::size_t memoryAtEnd = memoryInUse();

    // The last children end once they see the end of their input; the next start would reap
    // them, and so does the controllers' reap path called here.
    const auto deadline = Clock::now() + 10s;
    while (test_support::childCount() > 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        pipeCtrl::reapOrphans();
    }
    EXPECT_EQ(test_support::childCount('Z'), 0u) << "zombies";
    EXPECT_EQ(test_support::childCount(), 0u) << "children still running";
    // Only the children of the last few cycles may still be ending; without reaping they number
    // in the thousands.
    EXPECT_LE(mostChildren, 10u) << "ended children pile up between starts";
    EXPECT_EQ(test_support::openDescriptorCount(), descriptorsBefore);
    const long grown = static_cast<long>(memoryAtEnd) - static_cast<long>(memoryAfterWarmUp);
    EXPECT_LT(grown, 1L << 20) << "memory grew by " << grown << " bytes";

    std::cout << "soak: " << cycles << " cycles in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms; descriptors " << descriptorsBefore << " -> "
              << test_support::openDescriptorCount() << "; most children at a check "
              << mostChildren << "; zombies at the end " << test_support::childCount('Z')
#if defined(__SANITIZE_ADDRESS__)
              << "; live heap bytes after "
#else
              << "; VmRSS bytes after "
#endif
              << warmUp << " warm-up cycles " << memoryAfterWarmUp << ", at the end " << memoryAtEnd
              << " (" << (grown >= 0 ? "+" : "") << grown << ")\n";
}

} // namespace
