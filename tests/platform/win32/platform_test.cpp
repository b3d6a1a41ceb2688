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

// Both ends stay inheritable unless a test changes that, so a bystander pipe is one that a child
// could inherit.
struct Pipe {
    Pipe() { EXPECT_TRUE(platform::PipeEnd::create(readEnd, writeEnd)); }
    platform::PipeEnd readEnd;
    platform::PipeEnd writeEnd;
};

TEST(File, TellsWhatAPathNames) {
    using Kind = platform::FileKind;
    const test_support::TempDir temp;
    const std::string file = temp.write("file", "content");
    // The path under a missing folder has its own row because Windows reports it with another
    // error than a missing file in a folder that exists; both must come out as missing.
    const std::pair<std::string, Kind> cases[] = {{file, Kind::regular},
                                                  {temp.path(), Kind::directory},
                                                  {temp.file("missing"), Kind::missing},
                                                  {temp.file("missing") + "\\inner", Kind::missing},
                                                  {"", Kind::missing}};
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(platform::lookUpFile(path).kind, kind) << path;
    }
}

TEST(File, ExclusiveOpenOfAMissingFileTellsWhy) {
    const test_support::TempDir temp;
    // The folder exists and only the last name is absent, so the system's error is file not found
    // and not path not found.
    EXPECT_EQ(platform::openExclusiveForReading(temp.path() + "\\missing").status.cause,
              ERROR_FILE_NOT_FOUND);
}

// The child gets the handles of the list, and no other inheritable handle of ours.
TEST(Spawn, TheChildInheritsItsOwnEndsAndNothingElse) {
    Pipe childsInput;
    Pipe childsOutput;
    Pipe bystander;
    ASSERT_TRUE(platform::makeNotInheritable(childsOutput.readEnd.native()));
    const platform::Handle input = childsInput.readEnd.native();
    const platform::Handle output = childsOutput.writeEnd.native();
    const std::string program = test_support::helper("handle_probe");
    // An inherited handle keeps its value in the child, so the numbers passed as hex text let the
    // probe look up each handle by the value it has here.
    const std::string line = platform::commandLine(
        program, hex(input) + " " + hex(output) + " " + hex(bystander.readEnd.native()) + " " +
                     hex(bystander.writeEnd.native()));
    platform::SpawnedChild child = platform::spawnChild(program, line, input, output);
    ASSERT_NE(child.processId, 0u) << child.cause;
    EXPECT_TRUE(child.thread.isOpen());
    // Nothing reads the output before the child ends. This works because the probe's four short
    // lines fit in the pipe; a child that filled it would block until this wait ran out.
    ASSERT_EQ(::WaitForSingleObject(child.process.native(), 10000), WAIT_OBJECT_0);
    const platform::Reaping reaped = platform::reapIfEnded(child.process.native());
    EXPECT_TRUE(reaped.status);
    const std::optional<platform::ChildEnd>& end = reaped.end;
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->way, platform::ChildEnd::Way::exitCode);
    EXPECT_EQ(end->value, 0);
    EXPECT_TRUE(child.process.close());
    EXPECT_TRUE(child.thread.close());

    char buffer[512];
    DWORD count = 0;
    // One read takes all the lines, since the child has ended and they are already in the pipe.
    // Reading on to the pipe's end would hang, because this process still holds the write end.
    ASSERT_TRUE(::ReadFile(childsOutput.readEnd.native(), buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), hex(input) + " pipe\n" + hex(output) + " pipe\n" +
                                              hex(bystander.readEnd.native()) + " none\n" +
                                              hex(bystander.writeEnd.native()) + " none\n");
}

// What a window waits for: the event is set for bytes that come and for the pipe's end.
TEST(PipeEnd, APrivateReadEndsArrivalsTellOfBytesAndOfTheEnd) {
    Pipe pipe;
    EXPECT_EQ(pipe.readEnd.arrivals(), platform::noHandle) << "no thread reads yet";
    ASSERT_TRUE(pipe.readEnd.makePrivate());
    const platform::Handle arrivals = pipe.readEnd.arrivals();
    ASSERT_NE(arrivals, platform::noHandle);
    // Nothing has been written yet, so an event that makePrivate left set would show here as a
    // false arrival.
    EXPECT_EQ(::WaitForSingleObject(arrivals, 100), static_cast<DWORD>(WAIT_TIMEOUT));

    const char bytes[] = "abc";
    ASSERT_EQ(pipe.writeEnd.write({bytes, 3}).bytes, 3u);
    ASSERT_EQ(::WaitForSingleObject(arrivals, 10000), WAIT_OBJECT_0);
    char buffer[16];
    std::string read;
    // A pipe is a stream: the three bytes may come as one piece or several, so they are joined
    // before the comparison.
    while (read.size() < 3) {
        const platform::IoResult got = pipe.readEnd.read(buffer);
        ASSERT_FALSE(got.failed());
        read.append(buffer, got.bytes);
    }
    EXPECT_EQ(read, "abc");

    // The bytes may have come in more than one read, each setting the event: each wakeup reads
    // until the end is there, and the end must set the event too.
    ASSERT_TRUE(pipe.writeEnd.close());
    platform::IoResult end;
    do {
        ASSERT_EQ(::WaitForSingleObject(arrivals, 10000), WAIT_OBJECT_0) << "the end went untold";
        end = pipe.readEnd.read(buffer);
    } while (end.wouldBlock);
    // The end is told by zero bytes with neither wouldBlock nor a failure; zero bytes with
    // wouldBlock mean only that nothing is there yet.
    EXPECT_EQ(end.bytes, 0u);
    EXPECT_FALSE(end.failed());
}

TEST(Spawn, QuotesAPathWithASpaceOnly) {
    EXPECT_EQ(platform::commandLine("C:\\a b\\c.exe", "x"), "\"C:\\a b\\c.exe\" x");
    // The separating space is there even when the parameters are empty, so the expected line ends
    // in a blank.
    EXPECT_EQ(platform::commandLine("C:\\Windows\\System32\\cmd.exe", ""),
              "C:\\Windows\\System32\\cmd.exe ");
}

} // namespace
