// What sendFile refuses on POSIX alone (a FIFO, a device, a file that another program has locked
// with flock), how it holds and releases the lock of the file it sends, and a file that cannot be
// read to its end.

#include "Exchange.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/fanotify.h>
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
     -11, [](const std::string& name) { return notOpened(name, fifo); }},
    {"Device", [](const TempDir&, int&) { return std::string("/dev/zero"); }, -11,
     [](const std::string& name) { return notOpened(name, device); }},
    {"LockedByAnotherProgram",
     [](const TempDir& folder, int& held) {
         const std::string file = folder.write("locked.txt", "never sent\n");
         held = lockedByOthers(file);
         EXPECT_GE(held, 0);
         return file;
     },
     -11, [](const std::string& name) { return notOpened(name, locked); }},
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
    Session child(helper("sleep"), sleepLongerThanAnyTest, collect,
                  SessionTiming{.writeTimeout = 1500ms});
    child.killOnEnd = true;
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    // The child's standard input, seen through /proc: what the transfer puts into its pipe.
    const int childInput = test_support::openOfProcess(child.pid, 0, O_RDONLY);
    ASSERT_GE(childInput, 0);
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
    EXPECT_FALSE(heldForTransfer(file));
    ::close(childInput);
}

// Lets the first `allowed` reads of a file through and refuses the others with EPERM, as a
// program that guards files does, through fanotify's permission events (which need root). A
// thread of its own answers, since the reads wait for the answer.
class ReadsAllowed {
  public:
    ReadsAllowed(const std::string& path, int allowed) : allowed(allowed) {
        guard = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (guard < 0 || ::pipe2(stopped, O_CLOEXEC) != 0 ||
            ::fanotify_mark(guard, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            return;
        }
        answering = std::thread([this] { answer(); });
    }
    ~ReadsAllowed() {
        if (answering.joinable()) {
            static_cast<void>(::write(stopped[1], "", 1));
            answering.join();
        }
        for (const int fd : {guard, stopped[0], stopped[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ReadsAllowed(const ReadsAllowed&) = delete;
    ReadsAllowed& operator=(const ReadsAllowed&) = delete;

    bool guarding() const { return answering.joinable(); }

  private:
    void answer() {
        pollfd watched[2] = {{guard, POLLIN, 0}, {stopped[0], POLLIN, 0}};
        alignas(fanotify_event_metadata) char events[4096];
        while (::poll(watched, 2, -1) > 0 && watched[1].revents == 0) {
            const ssize_t size = ::read(guard, events, sizeof events);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
            for (ssize_t left = size; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                // The answer names the event by its number, not by the open descriptor.
                ::close(event->fd);
                const std::uint32_t verdict = allowed-- > 0 ? FAN_ALLOW : FAN_DENY;
                const fanotify_response response{event->fd, verdict};
                static_cast<void>(::write(guard, &response, sizeof response));
            }
        }
    }

    int allowed;
    int guard = -1;
    int stopped[2] = {-1, -1};
    std::thread answering;
};

struct ReadErrorCase {
    const char* name;
    std::function<std::string(const TempDir& folder)> file; // makes the file to send
    int readsAllowed; // reads let through before the others fail; -1: no guard
    std::string cause;
    std::string sent;     // what the message tells as sent
    std::string total;    // and of how many
    std::size_t received; // bytes of the file that reach the child
};

void PrintTo(const ReadErrorCase& row, std::ostream* out) {
    *out << row.name;
}

const ReadErrorCase readErrorCases[] = {
    // Address 0 of our own memory, which stats as an empty file.
    {"TheFirstRead", [](const TempDir&) { return std::string("/proc/self/mem"); }, -1, ioError, "0",
     "0", 0},
    {"AReadInTheMiddle", [](const TempDir& folder) { return folder.numberedFile("data", 20480); },
     2, notPermitted, "8 192", "20 480", 8192},
};

class SendFileReadError : public testing::TestWithParam<ReadErrorCase> {};

// A read that fails fails the transfer with -18 and its cause; what was sent before stays sent,
// the file is released, and the child still takes what follows.
TEST_P(SendFileReadError, FailsTheTransferAndKeepsWhatWasSent) {
    const ReadErrorCase& row = GetParam();
    TempDir folder;
    const std::string record = folder.file("received");
    const std::string file = row.file(folder);
    // Read before the guard refuses reads of it.
    const std::string content = row.received > 0 ? fileContent(file).substr(0, row.received) : "";
    std::optional<ReadsAllowed> guard;
    if (row.readsAllowed >= 0) {
        guard.emplace(file, row.readsAllowed);
        if (!guard->guarding()) {
            GTEST_SKIP() << "reads cannot be refused here (fanotify needs root)";
        }
    }
    Session child(helper("record_input"), record);
    ASSERT_EQ(child.startCode, 0) << child->getLastError();
    const int descriptors = openDescriptorCount();

    EXPECT_EQ(child->sendFile(file), pipe_errors::inputFileNotRead);
    EXPECT_EQ(child->getLastError(), readFailed(file) + row.cause + sent(row.sent, row.total));
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(child->sendLine("after"), 0);
    child.end();

    EXPECT_TRUE(fileContent(record) == content + "after\n") << "what was sent differs";
}

INSTANTIATE_TEST_SUITE_P(Exchange, SendFileReadError, testing::ValuesIn(readErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
