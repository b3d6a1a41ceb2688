// The owner of a process, thread or file handle: one owner at a time, and the handle released
// exactly when its last owner lets it go. An exclusively opened file shows that from outside:
// it can be opened again only once its handle has been released.

#include "TempDir.h"
#include "platform/File.h"
#include "platform/Handle.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

using platform::OwnedHandle;

// True while somebody holds the file `path` open for transfer.
bool held(const std::string& path) {
    return platform::openExclusiveForReading(path).heldByAnother;
}

struct OwnedFile : testing::Test {
    test_support::TempDir folder;
    const std::string first = folder.write("first", "1");
    const std::string second = folder.write("second", "2");

    OwnedHandle open(const std::string& path) {
        platform::OpenedFile opened = platform::openExclusiveForReading(path);
        EXPECT_TRUE(opened.handle.isOpen()) << path << ": " << opened.status.cause;
        return std::move(opened.handle);
    }
};

TEST_F(OwnedFile, GoesWithItsOwner) {
    {
        const OwnedHandle file = open(first);
        EXPECT_TRUE(held(first));
    }
    EXPECT_FALSE(held(first));
}

TEST_F(OwnedFile, AMoveHandsItOverWithoutReleasingIt) {
    OwnedHandle file = open(first);
    const platform::Handle native = file.native();
    OwnedHandle moved(std::move(file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(moved.native(), native);
    EXPECT_TRUE(held(first)) << "released by the owner it left";
    OwnedHandle assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.isOpen());
    EXPECT_TRUE(held(first));
}

TEST_F(OwnedFile, AnOwnerGivenAnotherHandleReleasesItsOwn) {
    OwnedHandle file = open(first);
    file = open(second);
    EXPECT_FALSE(held(first));
    EXPECT_TRUE(held(second));
    file = OwnedHandle();
    EXPECT_FALSE(held(second));
}

TEST_F(OwnedFile, AMoveOntoItselfKeepsIt) {
    OwnedHandle file = open(first);
    OwnedHandle& same = file;
    file = std::move(same);
    EXPECT_TRUE(file.isOpen());
    EXPECT_TRUE(held(first));
}

// Closing releases at once and once: a second close has nothing left to release.
TEST_F(OwnedFile, ClosesOnce) {
    OwnedHandle file = open(first);
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(held(first));
    const platform::Status again = file.close();
    EXPECT_FALSE(again);
    EXPECT_NE(platform::systemText(again.cause), "");
}

} // namespace
