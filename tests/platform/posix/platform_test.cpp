// The platform layer's answers where the controller relies on them. The table of what counts as
// a file is the one of the whole program: the controller's tests keep one row of it each.

#include "TempDir.h"
#include "platform/File.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileTest : public testing::Test {
  public:
    void SetUp() override {
        std::ofstream(dir / "file") << "content";
        fs::create_symlink(dir / "file", dir / "link");
        fs::create_symlink(dir / "gone", dir / "dangling");
        fs::create_symlink(dir / "loop", dir / "loop");
        mkfifo((dir / "fifo").c_str(), 0644);
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socketPath = dir / "socket";
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override { close(socketFd); }

    const test_support::TempDir temp;
    const fs::path dir = temp.path();
    int socketFd = -1;
};

TEST_F(FileTest, OnlyRegularFilesExist) {
    const std::pair<std::string, bool> cases[] = {
        {dir / "file", true},
        {dir / "link", true},
        {dir, false},
        {dir / "missing", false},
        {"", false},
        {dir / "fifo", false},
        {"/dev/null", false},
        // Reading it would never end.
        {"/dev/zero", false},
        {dir / "loop", false},
        {dir / "socket", false},
        {dir / "dangling", false},
    };
    for (const auto& [path, exists] : cases) {
        EXPECT_EQ(platform::fileExists(path), exists) << path;
    }
}

TEST_F(FileTest, ExclusiveOpenRefusesALockedFileAndLocksWhileOpen) {
    const std::string path = dir / "file";
    const platform::OpenedFile first = platform::openExclusiveForReading(path);
    ASSERT_NE(first.handle, platform::noHandle) << first.status.cause;
    EXPECT_TRUE(first.status);
    const platform::FileSize size = platform::fileSize(first.handle);
    EXPECT_TRUE(size.status);
    EXPECT_EQ(size.bytes, 7u);
    const platform::OpenedFile refused = platform::openExclusiveForReading(path);
    EXPECT_EQ(refused.handle, platform::noHandle);
    EXPECT_EQ(refused.status.cause, EWOULDBLOCK);
    EXPECT_TRUE(platform::closeHandle(first.handle));
    const platform::OpenedFile again = platform::openExclusiveForReading(path);
    EXPECT_NE(again.handle, platform::noHandle) << "the lock ends with the handle";
    EXPECT_TRUE(platform::closeHandle(again.handle));
}

// Each refusal keeps its cause. The FIFO is refused without waiting for a writer.
TEST_F(FileTest, ExclusiveOpenTellsWhyItRefuses) {
    const std::pair<std::string, int> cases[] = {
        {dir / "missing", ENOENT}, {dir / "loop", ELOOP}, {dir, EISDIR},
        {dir / "fifo", EINVAL},    {"/dev/null", EINVAL},
    };
    for (const auto& [path, cause] : cases) {
        const platform::OpenedFile opened = platform::openExclusiveForReading(path);
        EXPECT_EQ(opened.handle, platform::noHandle) << path;
        EXPECT_EQ(opened.status.cause, cause) << path;
    }
}

TEST(FileSize, AClosedHandleGivesItsCause) {
    const platform::FileSize size = platform::fileSize(platform::noHandle);
    EXPECT_EQ(size.bytes, 0u);
    EXPECT_EQ(size.status.cause, EBADF);
}

} // namespace
