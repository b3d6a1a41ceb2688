// What sendFile refuses on POSIX alone (a FIFO, a file that another program has locked with
// flock), how it holds and releases the lock of the file it sends, and a file that cannot be
// read.

#include "Exchange.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>

using namespace exchange;
using namespace expected;

namespace {

// Opens `path` and locks it as another program would; -1 when that fails.
int lockedByOthers(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Refusal {
    const char* name;
    // Makes the thing to send in `folder`, returns the name to give sendFile; may leave a
    // descriptor in `held` that the test closes at its end.
    std::function<std::string(const TempDir& folder, int& held)> prepare;
    int code;
    // The message, given the name that sendFile was asked to send.
    std::function<std::string(const std::string& name)> message;
};

const Refusal refusals[] = {
    // Opening a FIFO for reading would wait for a writer for good.
    {"Fifo",
     [](const TempDir& folder, int&) {
         const std::string fifo = folder.file("fifo");
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
     },
     -10, fileMissing},
    {"LockedByAnotherProgram",
     [](const TempDir& folder, int& held) {
         const std::string file = folder.write("locked.txt", "never sent\n");
         held = lockedByOthers(file);
         EXPECT_GE(held, 0);
         return file;
     },
     -11, [](const std::string& name) { return openFailed(name, heldByAnother); }},
};

// A failing row shows its name, not a dump of its bytes.
void PrintTo(const Refusal& row, std::ostream* out) {
    *out << row.name;
}

class SendFileRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SendFileRefusal, SendsNothingAndKeepsNoDescriptor) {
    const Refusal& refusal = GetParam();
    TempDir folder;
    const std::string record = folder.file("received");
    int held = -1;
    const std::string name = refusal.prepare(folder, held);

    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const int descriptors = openDescriptorCount();
    EXPECT_EQ(child->sendFile(name), refusal.code);
    EXPECT_EQ(child->getLastError(), refusal.message(name));
    EXPECT_EQ(Access::hInputFile(*child), platform::noHandle);
    EXPECT_EQ(openDescriptorCount(), descriptors);
    child.end();
    if (held >= 0) {
        ::close(held);
    }

    EXPECT_EQ(fileContent(record), "");
}

INSTANTIATE_TEST_SUITE_P(Exchange, SendFileRefusal, testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Refusing a locked file is the lock's doing: once the other program lets go, the same file
// goes through, and sendFile leaves no lock of its own behind.
TEST(SendFileLock, FileGoesOnceTheOtherProgramLetsGo) {
    TempDir folder;
    const std::string record = folder.file("received");
    const std::string file = folder.write("shared.txt", "line\r\n");
    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();

    const int held = lockedByOthers(file);
    ASSERT_GE(held, 0);
    EXPECT_EQ(child->sendFile(file), -11);
    ::close(held);
    EXPECT_EQ(child->sendFile(file), 0) << child->getLastError();
    const int after = lockedByOthers(file);
    EXPECT_GE(after, 0) << "sendFile kept the file locked";
    ::close(after);
    child.end();

    EXPECT_EQ(fileContent(record), "line\r\n");
}

// While the transfer waits for a child that does not read, no other program may take the file;
// when the write gives up, the file is released.
TEST(SendFileLock, HeldWhileSendingAndReleasedWhenTheWriteGivesUp) {
    TempDir folder;
    const std::string file = folder.write("big.txt", numberedBytes(1 << 20));
    Session child(helper("sleep"), sleepLongerThanAnyTest);
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    Access::setWriteTimeout(*child, 1500ms);
    const int childInput = Access::hInRead(*child);
    const int descriptors = openDescriptorCount();

    int result = 0;
    std::thread sender([&] { result = child->sendFile(file); });
    bool started = false;
    for (auto deadline = Clock::now() + 10s; !started && Clock::now() < deadline;) {
        started = bytesInPipe(childInput) > 0;
        std::this_thread::sleep_for(1ms);
    }
    const int during = lockedByOthers(file);
    sender.join();
    const int after = lockedByOthers(file);

    EXPECT_TRUE(started);
    EXPECT_LT(during, 0) << "another program could lock the file during the transfer";
    EXPECT_EQ(result, -14);
    EXPECT_GE(after, 0) << "the file stayed locked after the transfer gave up";
    for (int fd : {during, after}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(Access::hInputFile(*child), platform::noHandle);
}

// A file whose very first read fails (reading address 0 of our own memory): the transfer ends
// as at the end of the file, with success, having sent nothing, and the file is released.
TEST(SendFileReadError, EndsTheTransferWithSuccess) {
    TempDir folder;
    const std::string record = folder.file("received");
    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const int descriptors = openDescriptorCount();

    EXPECT_EQ(child->sendFile("/proc/self/mem"), 0) << child->getLastError();
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(child->sendLine("after"), 0);
    child.end();

    EXPECT_EQ(fileContent(record), "after\n");
}

} // namespace
