// The exclusive open that a file to send goes through: while one handle holds the file, a second
// open is refused and told as held by another, and the file is free again once it is closed.

#include "TempDir.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
constexpr int heldCause = ERROR_SHARING_VIOLATION;
#else
#include <cerrno>
constexpr int heldCause = EWOULDBLOCK;
#endif

namespace {

TEST(ExclusiveOpen, RefusesAHeldFileUntilItIsClosed) {
    const test_support::TempDir temp;
    const std::string path = temp.write("file", "content");
    platform::OpenedFile first = platform::openExclusiveForReading(path);
    ASSERT_TRUE(first.handle.isOpen()) << first.status.cause;
    EXPECT_TRUE(first.status);
    const platform::FileSize size = platform::fileSize(first.handle.native());
    EXPECT_TRUE(size.status);
    EXPECT_EQ(size.bytes, 7u);
    const platform::OpenedFile refused = platform::openExclusiveForReading(path);
    EXPECT_FALSE(refused.handle.isOpen());
    EXPECT_EQ(refused.status.cause, heldCause);
    EXPECT_TRUE(refused.heldByAnother);
    EXPECT_TRUE(first.handle.close());
    platform::OpenedFile again = platform::openExclusiveForReading(path);
    EXPECT_TRUE(again.handle.isOpen()) << "the hold ends with the handle";
    EXPECT_TRUE(again.handle.close());
}

} // namespace
