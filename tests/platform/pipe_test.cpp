// The contract of a pipe end, as Pipe.h states it for every system: what a private end takes and
// gives without waiting, that the bytes a write takes arrive whole and in order, and that every
// failure comes with its cause.

#include "platform/Pipe.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#endif

using namespace std::chrono_literals;
using platform::PipeEnd;

namespace {

bool inherited(platform::Handle handle) {
#ifdef _WIN32
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != 0 && (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    const int flags = ::fcntl(handle, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) == 0;
#endif
}

struct Pipe {
    Pipe() { EXPECT_TRUE(PipeEnd::create(readEnd, writeEnd)); }
    PipeEnd readEnd;
    PipeEnd writeEnd;
};

// Bytes that tell their own offset, so that a lost, repeated or moved byte shows.
std::string counted(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return bytes;
}

// Writes into a private end until it takes nothing for half a second while the pipe holds bytes:
// the pipe is full then, and a write on its way, if any, is held by the pipe. The bytes the end
// took.
std::size_t fillUp(Pipe& pipe) {
    PipeEnd& writeEnd = pipe.writeEnd;
    const std::string piece(4096, 'x');
    std::size_t taken = 0;
    for (int round = 0; round < 1024; ++round) {
        const platform::IoResult result = writeEnd.write(piece);
        EXPECT_FALSE(result.failed()) << platform::systemText(result.status.cause);
        taken += result.bytes;
        if (result.bytes == 0 && !platform::waitForIo(&writeEnd, nullptr, 500ms).writable &&
            platform::unreadBytes(pipe.readEnd.native()).value_or(0) > 0) {
            return taken;
        }
    }
    ADD_FAILURE() << "the pipe took " << taken << " bytes without end";
    return taken;
}

TEST(PipeEnd, NewEndsAreInheritedAndPrivateOnesAreNot) {
    Pipe pipe;
    EXPECT_TRUE(inherited(pipe.readEnd.native()));
    EXPECT_TRUE(inherited(pipe.writeEnd.native()));
    ASSERT_TRUE(pipe.readEnd.makePrivate());
    EXPECT_FALSE(inherited(pipe.readEnd.native()));
    EXPECT_TRUE(inherited(pipe.writeEnd.native()));
}

TEST(PipeEnd, APrivateReadEndTakesOnlyWhatIsThereAndSeesTheEnd) {
    Pipe pipe;
    ASSERT_TRUE(pipe.readEnd.makePrivate());
    char buffer[16];
    EXPECT_TRUE(pipe.readEnd.read(buffer).wouldBlock);
    EXPECT_FALSE(platform::waitForIo(nullptr, &pipe.readEnd, 20ms).readable);

    ASSERT_EQ(pipe.writeEnd.write(std::string_view("abc")).bytes, 3u);
    EXPECT_TRUE(platform::waitForIo(nullptr, &pipe.readEnd, 5s).readable);
    EXPECT_EQ(pipe.readEnd.unreadBytes(), 3u);
    const platform::IoResult some = pipe.readEnd.read(buffer);
    EXPECT_EQ(std::string(buffer, some.bytes), "abc");
    EXPECT_TRUE(pipe.readEnd.read(buffer).wouldBlock);

    EXPECT_TRUE(pipe.writeEnd.close());
    EXPECT_TRUE(platform::waitForIo(nullptr, &pipe.readEnd, 5s).readable) << "the end is news";
    const platform::IoResult end = pipe.readEnd.read(buffer);
    EXPECT_TRUE(end.bytes == 0 && !end.wouldBlock && !end.failed());
}

// A reader that reads slowly, in small pieces, while a private end writes as fast as it can:
// every byte the end took arrives once and in order, and the last write of no bytes tells when
// all have gone.
TEST(PipeEnd, EveryByteAPrivateEndTakesArrivesInOrder) {
    Pipe pipe;
    ASSERT_TRUE(pipe.writeEnd.makePrivate());
    const std::string sent = counted(1 << 20);
    std::string received;
    std::thread reader([&] {
        char buffer[1000];
        for (;;) {
            const platform::IoResult piece = pipe.readEnd.read(buffer);
            if (piece.bytes == 0) {
                return;
            }
            received.append(buffer, piece.bytes);
        }
    });
    std::size_t taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const platform::IoResult result = pipe.writeEnd.write(std::string_view(sent).substr(taken));
        ASSERT_FALSE(result.failed()) << platform::systemText(result.status.cause);
        taken += result.bytes;
        if (taken == sent.size() && result.bytes == 0 && !result.wouldBlock) {
            break;
        }
        if (result.bytes == 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            platform::waitForIo(&pipe.writeEnd, nullptr, 1s);
        }
    }
    EXPECT_EQ(pipe.writeEnd.cancelWrite().bytes, 0u) << "everything had gone";
    ASSERT_TRUE(pipe.writeEnd.close());
    reader.join();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "bytes lost, repeated or moved";
}

// A full pipe: the end takes nothing more and is not writable; cancelling tells exactly the
// bytes that it took and that the pipe never got, after which nothing of them is on its way.
TEST(PipeEnd, CancellingAWriteTellsWhatNeverReachedThePipe) {
    Pipe pipe;
    ASSERT_TRUE(pipe.writeEnd.makePrivate());
    const std::size_t taken = fillUp(pipe);
    EXPECT_FALSE(platform::waitForIo(&pipe.writeEnd, nullptr, 50ms).writable);
    const auto begin = std::chrono::steady_clock::now();
    const PipeEnd::Unsent unsent = pipe.writeEnd.cancelWrite();
    ASSERT_TRUE(unsent.status) << platform::systemText(unsent.status.cause);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_EQ(pipe.readEnd.unreadBytes(), taken - unsent.bytes);
    EXPECT_EQ(pipe.writeEnd.cancelWrite().bytes, 0u) << "told once";
    const platform::IoResult none = pipe.writeEnd.write({});
    EXPECT_FALSE(none.wouldBlock || none.failed()) << "nothing is on its way any more";
}

// Reading the full pipe makes room: the end that waits is woken and its bytes go on, and a
// write of no bytes then waits until every byte has gone.
TEST(PipeEnd, AFullEndBecomesWritableOnceTheReaderReads) {
    Pipe pipe;
    ASSERT_TRUE(pipe.writeEnd.makePrivate());
    const std::size_t taken = fillUp(pipe);
    std::string all(taken, '\0');
    std::size_t got = 0;
    while (got < taken) {
        const platform::IoResult piece = pipe.readEnd.read({all.data() + got, taken - got});
        ASSERT_GT(piece.bytes, 0u);
        got += piece.bytes;
    }
    EXPECT_EQ(all, std::string(taken, 'x'));
    EXPECT_TRUE(platform::waitForIo(&pipe.writeEnd, nullptr, 5s).writable);
    // The reader may have the last bytes before the writer has been told that they went.
    if (pipe.writeEnd.write({}).wouldBlock) {
        EXPECT_TRUE(platform::waitForIo(&pipe.writeEnd, nullptr, 5s).writable);
    }
    const platform::IoResult none = pipe.writeEnd.write({});
    EXPECT_FALSE(none.wouldBlock || none.failed()) << "every byte taken has gone";
    EXPECT_EQ(pipe.writeEnd.onItsWay(), 0u);
}

// A write end whose write waits in a full pipe closes without waiting for it, and the reader
// then gets what went, followed by the end of the data.
TEST(PipeEnd, ClosingAnEndWithAWriteOnItsWayDoesNotWait) {
    Pipe pipe;
    ASSERT_TRUE(pipe.writeEnd.makePrivate());
    const std::size_t taken = fillUp(pipe);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(pipe.writeEnd.close());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    std::size_t got = 0;
    char buffer[4096];
    for (platform::IoResult piece = pipe.readEnd.read(buffer); piece.bytes > 0;
         piece = pipe.readEnd.read(buffer)) {
        got += piece.bytes;
    }
    EXPECT_LE(got, taken);
    EXPECT_GT(got, 0u);
}

TEST(PipeEnd, AWriteToAPipeWithoutReaderFailsWithItsCause) {
    Pipe pipe;
    ASSERT_TRUE(pipe.writeEnd.makePrivate());
    ASSERT_TRUE(pipe.readEnd.close());
    // A writer may take the bytes before it learns that they cannot go: the failure comes with
    // the next write at the latest.
    platform::IoResult result;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
        result = pipe.writeEnd.write(std::string_view("x"));
        if (!result.failed()) {
            platform::waitForIo(&pipe.writeEnd, nullptr, 100ms);
        }
    } while (!result.failed() && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(result.failed());
    EXPECT_NE(platform::systemText(result.status.cause), "");
    EXPECT_TRUE(platform::waitForIo(&pipe.writeEnd, nullptr, 0ms).writable)
        << "a write that would fail at once";
}

TEST(PipeEnd, AnEndHasOneOwnerThatClosesItOnce) {
    Pipe pipe;
    const platform::Handle handle = pipe.readEnd.native();
    PipeEnd moved(std::move(pipe.readEnd));
    EXPECT_FALSE(pipe.readEnd.isOpen());
    EXPECT_EQ(moved.native(), handle);
    PipeEnd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.native(), handle);
    EXPECT_TRUE(platform::makeNotInheritable(handle)) << "still open";
    EXPECT_TRUE(assigned.close());
    EXPECT_FALSE(assigned.isOpen());
    EXPECT_FALSE(platform::makeNotInheritable(handle)) << "closed";
}

// Every failing call on an end that is not open says why.
TEST(PipeEnd, CallsOnAClosedEndFailWithACause) {
    PipeEnd none;
    char byte = 0;
    const platform::Status results[] = {
        none.close(),
        none.makePrivate(),
        none.read({&byte, 1}).status,
        none.write({&byte, 1}).status,
        platform::closeHandle(platform::noHandle),
        platform::makeNotInheritable(platform::noHandle),
    };
    for (const platform::Status& status : results) {
        EXPECT_FALSE(status);
        EXPECT_NE(platform::systemText(status.cause), "") << status.cause;
    }
    EXPECT_FALSE(none.unreadBytes().has_value());
    const platform::Readiness ready = platform::waitForIo(&none, &none, 0ms);
    EXPECT_FALSE(ready.writable || ready.readable);
}

#ifndef _WIN32
// Without a descriptor to spare, making a pipe fails with its cause, and the ends that were
// given keep what they held.
TEST(PipeEnd, APipeThatCannotBeMadeLeavesTheEndsAsTheyWere) {
    Pipe pipe;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit none{0, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const platform::Status made = PipeEnd::create(pipe.readEnd, pipe.writeEnd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(made.cause, EMFILE);
    EXPECT_TRUE(platform::makeNotInheritable(pipe.readEnd.native()));
    EXPECT_TRUE(platform::makeNotInheritable(pipe.writeEnd.native()));
}
#endif

} // namespace
