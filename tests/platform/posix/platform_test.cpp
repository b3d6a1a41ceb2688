// The platform layer's answers where the controller relies on them. The table of what counts as
// a file is the one of the whole program: the controller's tests keep one row of it each.

#include "TempDir.h"
#include "platform/File.h"
#include "platform/Handle.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <locale.h>
#include <set>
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

// Each path is told for what it is, and what is not there apart from what cannot be reached.
TEST_F(FileTest, TellsWhatAPathNames) {
    using Kind = platform::FileKind;
    struct Case {
        std::string path;
        Kind kind;
        int cause;
    };
    const Case cases[] = {
        {dir / "file", Kind::regular, 0},
        {dir / "link", Kind::regular, 0},
        {dir, Kind::directory, 0},
        {dir / "missing", Kind::missing, ENOENT},
        {"", Kind::missing, ENOENT},
        {dir / "file" / "inside", Kind::missing, ENOTDIR},
        {dir / std::string(300, 'n'), Kind::missing, ENAMETOOLONG},
        {dir / "dangling", Kind::missing, ENOENT},
        {dir / "loop", Kind::unreachable, ELOOP},
        {dir / "fifo", Kind::fifo, 0},
        {"/dev/null", Kind::device, 0},
        // Reading it would never end.
        {"/dev/zero", Kind::device, 0},
        {dir / "socket", Kind::socket, 0},
    };
    for (const auto& [path, kind, cause] : cases) {
        const platform::FoundFile found = platform::lookUpFile(path);
        EXPECT_EQ(found.kind, kind) << path;
        EXPECT_EQ(found.status.cause, cause) << path;
    }
}

// A program is found in the search path's folders in their order, only where it may be run, and
// never for a name that holds a folder of its own.
TEST_F(FileTest, FindsAProgramInTheSearchPath) {
    fs::create_directory(dir / "first");
    fs::create_directory(dir / "second");
    for (const char* folder : {"first", "second"}) {
        std::ofstream(dir / folder / "tool") << "#!/bin/sh\n";
        fs::permissions(dir / folder / "tool", fs::perms::owner_all);
    }
    std::ofstream(dir / "first" / "plain") << "text";
    std::ofstream(dir / "second" / "plain") << "text";
    fs::permissions(dir / "second" / "plain", fs::perms::owner_all);
    fs::create_directory(dir / "first" / "folder");
    const std::string saved = std::getenv("PATH");
    const std::string path = "::" + (dir / "missing").string() + ":" + (dir / "first").string() +
                             ":" + (dir / "second").string();
    ::setenv("PATH", path.c_str(), 1);
    const std::pair<std::string, std::string> cases[] = {
        {"tool", dir / "first" / "tool"},
        {"plain", dir / "second" / "plain"},
        {"folder", ""},
        {"nothing", ""},
        {"first/tool", ""},
        {"", ""},
    };
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(platform::findInSearchPath(name), found) << name;
    }
    ::setenv("PATH", saved.c_str(), 1);
}

// Each refusal keeps its cause. The FIFO is refused without waiting for a writer.
TEST_F(FileTest, ExclusiveOpenTellsWhyItRefuses) {
    const std::pair<std::string, int> cases[] = {
        {dir / "missing", ENOENT}, {dir / "loop", ELOOP}, {dir, EISDIR},
        {dir / "fifo", EINVAL},    {"/dev/null", EINVAL},
    };
    for (const auto& [path, cause] : cases) {
        const platform::OpenedFile opened = platform::openExclusiveForReading(path);
        EXPECT_FALSE(opened.handle.isOpen()) << path;
        EXPECT_EQ(opened.status.cause, cause) << path;
    }
}

// The causes that a user meets are told in the messages' language, each in words of its own;
// the others in the system's words.
TEST(SystemText, TellsTheCausesThatUsersMeetInPolish) {
    static const locale_t untranslated = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    ASSERT_NE(untranslated, locale_t{});
    std::set<std::string> seen;
    for (const int cause :
         {EACCES, EPERM, ENOENT, ENOTDIR, EISDIR, ELOOP, ENAMETOOLONG, ETXTBSY, ENOEXEC, EAGAIN,
          EROFS, ENOSPC, EDQUOT, EIO, EMFILE, ENFILE, ENOMEM, EPIPE, E2BIG}) {
        const std::string text = platform::systemText(cause);
        EXPECT_NE(text, ::strerror_l(cause, untranslated)) << cause;
        EXPECT_FALSE(text.empty() || text.ends_with(".")) << cause;
        EXPECT_TRUE(seen.insert(text).second) << cause << ": " << text;
    }
    EXPECT_EQ(platform::systemText(EBADF), ::strerror_l(EBADF, untranslated));
}

TEST(FileSize, AClosedHandleGivesItsCause) {
    const platform::FileSize size = platform::fileSize(platform::noHandle);
    EXPECT_EQ(size.bytes, 0u);
    EXPECT_EQ(size.status.cause, EBADF);
}

} // namespace
