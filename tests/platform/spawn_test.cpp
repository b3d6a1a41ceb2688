// What spawnChild hands over for a child that it has started: its process, and on Windows its
// first thread and its job, with their ids, as the controller takes them over.

#include "TestSupport.h"
#include "platform/Pipe.h"
#include "platform/Process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace std::chrono_literals;

namespace {

// A pipe whose end `ours` this process keeps from its children.
struct Pipe {
    explicit Pipe(bool oursIsTheReadEnd) {
        EXPECT_TRUE(platform::PipeEnd::create(readEnd, writeEnd));
        EXPECT_TRUE(platform::makeNotInheritable((oursIsTheReadEnd ? readEnd : writeEnd).native()));
    }
    platform::PipeEnd readEnd;
    platform::PipeEnd writeEnd;
};

// Everything that `end` gives until the pipe ends.
std::string readToTheEnd(platform::PipeEnd& end) {
    std::string all;
    char buffer[512];
    for (;;) {
        const platform::IoResult got = end.read(buffer);
        if (got.failed() || got.bytes == 0) {
            return all;
        }
        all.append(buffer, got.bytes);
    }
}

TEST(Spawn, HandsOverTheChildsProcessAndItsIds) {
    Pipe input(false);
    Pipe output(true);
    const std::string program = test_support::helper("command_line");
    platform::SpawnedChild child =
        platform::spawnChild(program, platform::commandLine(program, "x"), input.readEnd.native(),
                             output.writeEnd.native());
    ASSERT_NE(child.processId, 0u) << platform::systemText(child.cause);
    EXPECT_EQ(child.failure, platform::SpawnFailure::none);
    ASSERT_TRUE(child.process.isOpen());
#ifdef _WIN32
    // The first thread is the child's, under the id handed over, and the child is in its job.
    ASSERT_TRUE(child.thread.isOpen());
    EXPECT_EQ(::GetThreadId(child.thread.native()), child.threadId);
    EXPECT_EQ(::GetProcessIdOfThread(child.thread.native()), child.processId);
    EXPECT_EQ(::GetProcessId(child.process.native()), child.processId);
    ASSERT_TRUE(child.group.isOpen());
    BOOL inJob = FALSE;
    EXPECT_TRUE(::IsProcessInJob(child.process.native(), child.group.native(), &inJob) != 0 &&
                inJob != FALSE);
#else
    // No thread handle and no job: a process's first thread has the process's id, and the
    // child's process group stands for its job.
    EXPECT_FALSE(child.thread.isOpen());
    EXPECT_EQ(child.threadId, child.processId);
    EXPECT_FALSE(child.group.isOpen());
#endif

    // Only the child holds its ends now: the output ends when the child does.
    ASSERT_TRUE(input.readEnd.close());
    ASSERT_TRUE(output.writeEnd.close());
    const std::string printed = readToTheEnd(output.readEnd);
#ifdef _WIN32
    EXPECT_EQ(printed, program + " x\n<" + program + ">\n<x>\n");
#else
    EXPECT_EQ(printed, "<" + program + ">\n<x>\n");
#endif
    ASSERT_TRUE(platform::waitForEnd(child.process.native(), 10s));
    const platform::Reaping reaped = platform::reapIfEnded(child.process.native());
    ASSERT_TRUE(reaped.end.has_value());
    EXPECT_EQ(reaped.end->way, platform::ChildEnd::Way::exitCode);
    EXPECT_EQ(reaped.end->value, 0);
}

} // namespace
