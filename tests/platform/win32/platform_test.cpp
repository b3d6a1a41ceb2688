// The Win32 layer's answers where the controller relies on them.

#include "TempDir.h"
#include "TestSupport.h"
#include "platform/File.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::hex;

namespace {

struct Pipe {
    Pipe() { EXPECT_TRUE(platform::createPipe(readEnd, writeEnd)); }
    ~Pipe() {
        platform::closeHandle(readEnd);
        platform::closeHandle(writeEnd);
    }
    platform::Handle readEnd = platform::noHandle;
    platform::Handle writeEnd = platform::noHandle;
};

TEST(File, OnlyFilesThatAreNoDirectoryExist) {
    const test_support::TempDir temp;
    const std::string file = temp.write("file", "content");
    const std::pair<std::string, bool> cases[] = {
        {file, true}, {temp.path(), false}, {temp.file("missing"), false}, {"", false}};
    for (const auto& [path, exists] : cases) {
        EXPECT_EQ(platform::fileExists(path), exists) << path;
    }
}

TEST(File, ExclusiveOpenSharesNothingUntilClosed) {
    const test_support::TempDir temp;
    const std::string path = temp.write("file", "content");
    const platform::Handle first = platform::openExclusiveForReading(path);
    ASSERT_NE(first, platform::noHandle);
    EXPECT_EQ(platform::fileSize(first), 7u);
    EXPECT_EQ(platform::openExclusiveForReading(path), platform::noHandle);
    EXPECT_TRUE(platform::closeHandle(first));
    const platform::Handle again = platform::openExclusiveForReading(path);
    EXPECT_NE(again, platform::noHandle);
    platform::closeHandle(again);
}

TEST(Pipes, ReadsThatNeverWaitTakeOnlyWhatIsThereAndSeeTheEnd) {
    Pipe pipe;
    ASSERT_TRUE(platform::neverWait(pipe.readEnd));
    char buffer[16];
    EXPECT_TRUE(platform::readSome(pipe.readEnd, buffer, sizeof buffer).wouldBlock);
    EXPECT_FALSE(platform::waitForIo(platform::noHandle, pipe.readEnd, 20ms).readable);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(pipe.writeEnd, "abc", 3, &written, nullptr));
    EXPECT_EQ(platform::unreadBytes(pipe.readEnd), 3u);
    EXPECT_TRUE(platform::waitForIo(platform::noHandle, pipe.readEnd, 1s).readable);
    const platform::IoResult some = platform::readSome(pipe.readEnd, buffer, sizeof buffer);
    EXPECT_EQ(some.bytes, 3u);
    EXPECT_TRUE(platform::closeHandle(pipe.writeEnd));
    pipe.writeEnd = platform::noHandle;
    const platform::IoResult end = platform::readSome(pipe.readEnd, buffer, sizeof buffer);
    EXPECT_TRUE(end.bytes == 0 && !end.wouldBlock && !end.failed);
}

// A full pipe: the write goes on its way and stays there; settling it cancels the blocked
// WriteFile, and closing the end afterwards does not wait either.
TEST(Pipes, AWriteThatCannotGoOnIsCancelled) {
    Pipe pipe;
    ASSERT_TRUE(platform::neverWait(pipe.writeEnd));
    const std::string piece(4096, 'x');
    std::size_t accepted = 0;
    bool blocked = false;
    for (int i = 0; i < 256 && !blocked; ++i) {
        platform::IoResult result = platform::writeSome(pipe.writeEnd, piece.data(), piece.size());
        // On a busy machine the writer thread can take longer than the write's own short wait:
        // only a write that is still on its way after half a second is blocked by the pipe.
        if (result.wouldBlock &&
            platform::waitForIo(pipe.writeEnd, platform::noHandle, 500ms).writable) {
            result = platform::writeSome(pipe.writeEnd, piece.data(), piece.size());
        }
        ASSERT_FALSE(result.failed);
        accepted += result.bytes;
        blocked = result.wouldBlock;
    }
    ASSERT_TRUE(blocked) << "the pipe took " << accepted << " bytes without end";
    EXPECT_FALSE(platform::waitForIo(pipe.writeEnd, platform::noHandle, 50ms).writable);
    const auto begin = std::chrono::steady_clock::now();
    platform::settleWrite(pipe.writeEnd);
    EXPECT_TRUE(platform::waitForIo(pipe.writeEnd, platform::noHandle, 0ms).writable);
    EXPECT_TRUE(platform::closeHandle(pipe.writeEnd));
    pipe.writeEnd = platform::noHandle;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST(Pipes, AWriteToAPipeWithoutReaderFails) {
    Pipe pipe;
    ASSERT_TRUE(platform::neverWait(pipe.writeEnd));
    platform::closeHandle(pipe.readEnd);
    pipe.readEnd = platform::noHandle;
    // The writer thread may take longer than the write's own short wait on a loaded machine: the
    // write then says "would block", and the next call gives the piece's outcome.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    platform::IoResult result = platform::writeSome(pipe.writeEnd, "x", 1);
    while (result.wouldBlock && std::chrono::steady_clock::now() < deadline) {
        platform::waitForIo(pipe.writeEnd, platform::noHandle, std::chrono::milliseconds(100));
        result = platform::writeSome(pipe.writeEnd, "x", 1);
    }
    EXPECT_TRUE(result.failed);
}

TEST(Handles, ReleasingNoneOrAReleasedHandleFails) {
    Pipe pipe;
    EXPECT_TRUE(platform::makeNotInheritable(pipe.writeEnd));
    EXPECT_FALSE(platform::makeNotInheritable(platform::noHandle));
    EXPECT_FALSE(platform::closeHandle(platform::noHandle));
}

// The child gets the handles of the list, and no other inheritable handle of ours.
TEST(Spawn, TheChildInheritsItsOwnEndsAndNothingElse) {
    Pipe childsInput;
    Pipe childsOutput;
    Pipe bystander;
    ASSERT_TRUE(platform::makeNotInheritable(childsOutput.readEnd));
    const std::string program = test_support::helper("handle_probe");
    const std::string line = platform::commandLine(
        program, hex(childsInput.readEnd) + " " + hex(childsOutput.writeEnd) + " " +
                     hex(bystander.readEnd) + " " + hex(bystander.writeEnd));
    const platform::SpawnedChild child =
        platform::spawnChild(program, line, childsInput.readEnd, childsOutput.writeEnd);
    ASSERT_NE(child.processId, 0u) << child.cause;
    EXPECT_NE(child.thread, platform::noHandle);
    ASSERT_EQ(::WaitForSingleObject(child.process, 10000), WAIT_OBJECT_0);
    const std::optional<platform::ChildEnd> end = platform::reapIfEnded(child.process);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->way, platform::ChildEnd::Way::exitCode);
    EXPECT_EQ(end->value, 0);
    platform::closeHandle(child.process);
    platform::closeHandle(child.thread);

    char buffer[512];
    DWORD count = 0;
    ASSERT_TRUE(::ReadFile(childsOutput.readEnd, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count),
              hex(childsInput.readEnd) + " pipe\n" + hex(childsOutput.writeEnd) + " pipe\n" +
                  hex(bystander.readEnd) + " none\n" + hex(bystander.writeEnd) + " none\n");
}

TEST(Spawn, QuotesAPathWithASpaceOnly) {
    EXPECT_EQ(platform::commandLine("C:\\a b\\c.exe", "x"), "\"C:\\a b\\c.exe\" x");
    EXPECT_EQ(platform::commandLine("C:\\Windows\\System32\\cmd.exe", ""),
              "C:\\Windows\\System32\\cmd.exe ");
}

} // namespace
