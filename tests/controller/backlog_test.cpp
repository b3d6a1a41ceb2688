// The backlog of kept output: bytes come out whole and in order across its blocks, however the
// reads that fill it and the takes that empty it are cut, also when emptied blocks are used
// again.

#include "OutputBacklog.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The byte at `position` of a stream that never repeats within a block.
char streamByte(std::size_t position) {
    return static_cast<char>((position * 7 + position / 251) & 0xff);
}

// Fills the backlog with `count` bytes of the stream from `from` on, in reads of at most
// `readSize` bytes, as the controller does: room, then a read into it, then commit.
void fill(OutputBacklog& backlog, std::size_t from, std::size_t count, std::size_t readSize) {
    for (std::size_t done = 0; done < count;) {
        const std::span<char> room = backlog.room(std::min(readSize, count - done));
        ASSERT_FALSE(room.empty());
        ASSERT_LE(room.size(), readSize);
        for (std::size_t i = 0; i < room.size(); ++i) {
            room[i] = streamByte(from + done + i);
        }
        backlog.commit(room.size());
        done += room.size();
    }
}

// Takes `count` bytes in takes of `takeSize`, checking them against the stream from `from` on.
void expectTaken(OutputBacklog& backlog, std::size_t from, std::size_t count,
                 std::size_t takeSize) {
    std::vector<char> out(takeSize);
    for (std::size_t done = 0; done < count;) {
        const std::size_t wanted = std::min(takeSize, count - done);
        const std::size_t moved = backlog.take(out.data(), wanted);
        ASSERT_EQ(moved, wanted);
        for (std::size_t i = 0; i < moved; ++i) {
            ASSERT_EQ(out[i], streamByte(from + done + i)) << "at byte " << from + done + i;
        }
        done += moved;
    }
}

TEST(OutputBacklog, KeepsOrderAcrossBlocks) {
    OutputBacklog backlog;
    const std::size_t total = 2 * OutputBacklog::blockSize + 12345;
    fill(backlog, 0, total, 64 * 1024 + 1);
    EXPECT_EQ(backlog.size(), total);
    expectTaken(backlog, 0, total, 4096);
    EXPECT_TRUE(backlog.empty());
    char byte = 0;
    EXPECT_EQ(backlog.take(&byte, 1), 0u);
}

// A block handed out whole is used again for the next growth, which must not mix old bytes
// into new ones.
TEST(OutputBacklog, FillsAndTakesInTurnsOverReusedBlocks) {
    OutputBacklog backlog;
    std::size_t written = 0;
    std::size_t taken = 0;
    for (int round = 0; round < 40; ++round) {
        const std::size_t count = 100'000 + static_cast<std::size_t>(round) * 37'000;
        fill(backlog, written, count, 65'536);
        written += count;
        // Leaves a little behind now and then, so that a take begins in the middle of a block.
        const std::size_t toTake = written - taken - (round % 3 == 0 ? 999 : 0);
        expectTaken(backlog, taken, toTake, 4096 - static_cast<std::size_t>(round));
        taken += toTake;
        ASSERT_EQ(backlog.size(), written - taken);
    }
    expectTaken(backlog, taken, written - taken, 4096);
    EXPECT_TRUE(backlog.empty());
}

TEST(OutputBacklog, RoomIsEmptyOnlyWhenNothingIsWanted) {
    OutputBacklog backlog;
    EXPECT_TRUE(backlog.room(0).empty());
    // Up to the end of a block, then the rest in a new one.
    fill(backlog, 0, OutputBacklog::blockSize - 10, OutputBacklog::blockSize);
    EXPECT_EQ(backlog.room(100).size(), 10u);
    backlog.commit(0);
    EXPECT_EQ(backlog.size(), OutputBacklog::blockSize - 10);
}

TEST(OutputBacklog, ClearDropsEverything) {
    OutputBacklog backlog;
    fill(backlog, 0, 300'000, 65'536);
    backlog.clear();
    EXPECT_TRUE(backlog.empty());
    fill(backlog, 5, 1000, 65'536);
    expectTaken(backlog, 5, 1000, 4096);
}

} // namespace
