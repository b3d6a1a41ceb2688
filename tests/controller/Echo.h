#pragma once

// An echo of `size` bytes of the numbered stream through a child that copies its input: the
// send never gives up, and every byte comes back, once and in order, in chunks of at most
// chunkSize bytes. The output is compared as it comes, so that a gigabyte need not be kept.

#include "Exchange.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>

namespace exchange {

struct StreamCheck {
    NumberedStream expected{0};
    std::uint64_t bytes = 0;
    std::uint64_t firstDifference = UINT64_MAX;
    std::size_t largestChunk = 0;
};

inline StreamCheck& streamCheck() {
    static StreamCheck check;
    return check;
}

inline void checkChunk(const char* chunk) {
    StreamCheck& check = streamCheck();
    const std::size_t size = std::strlen(chunk);
    check.largestChunk = std::max(check.largestChunk, size);
    for (std::size_t i = 0; i < size; ++i) {
        if (chunk[i] != check.expected.next() && check.firstDifference == UINT64_MAX) {
            check.firstDifference = check.bytes + i;
        }
    }
    check.bytes += size;
}

inline void expectEchoWhole(std::uint64_t size) {
    TempDir folder;
    const std::string file = folder.file("numbered");
    {
        std::ofstream out(file, std::ios::binary);
        NumberedStream stream;
        std::string block(1 << 20, '\0');
        for (std::uint64_t left = size; left > 0;) {
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            stream.fill(block.data(), piece);
            out.write(block.data(), static_cast<std::streamsize>(piece));
            left -= piece;
        }
    }
    streamCheck() = StreamCheck{};
    Session echo(helper("copy_input"), "", checkChunk,
                 SessionTiming{.readDelay = std::chrono::seconds(10)});
    ASSERT_EQ(echo.startCode, 0) << echo->getLastError();

    const auto begin = Clock::now();
    EXPECT_EQ(echo->sendFile(file), 0) << echo->getLastError();
    const auto sent = Clock::now() - begin;
    EXPECT_GT(streamCheck().bytes, 0u) << "nothing went to the capture function during the send";
    EXPECT_LE(echo->outputNotHandedOver(), pipeCtrl::pendingOutputCap + outputPipeHolds)
        << "more than the cap was kept";
    EXPECT_EQ(echo->stop(), 0) << echo->getLastError();

    EXPECT_EQ(streamCheck().bytes, size);
    EXPECT_EQ(streamCheck().firstDifference, UINT64_MAX)
        << "the output differs from byte " << streamCheck().firstDifference;
    EXPECT_LE(streamCheck().largestChunk, pipeCtrl::chunkSize);
    using std::chrono::milliseconds;
    std::cout << size << " bytes echoed: sent in "
              << std::chrono::duration_cast<milliseconds>(sent).count() << " ms, all back in "
              << std::chrono::duration_cast<milliseconds>(Clock::now() - begin).count() << " ms\n";
}

} // namespace exchange
