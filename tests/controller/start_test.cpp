// Starting the child: which files are refused, how the command line is formed, and what state a
// start leaves behind.

#include "ExpectedMessages.h"
#include "Starting.h"
#include "platform/File.h"

#include <functional>
#include <vector>
#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

using namespace starting;

namespace {

// --- files that are not programs -----------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<std::string(Scratch&)> path;
    int code;
    // The message, given the path that start was asked to run.
    std::function<std::string(const std::string& path)> message;
    bool beforeCreation = false; // refused by the file test, before the parameters are touched
};

// A message that does not depend on the path.
std::function<std::string(const std::string&)> just(const std::string& message) {
    return [message](const std::string&) { return message; };
}

// -2 for a path where nothing is.
std::string notThere(const std::string& path) {
    return executableNotFound + expected::notFound(path);
}

class Refused : public Scratch, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, GivesItsCodeAndStartsNothing) {
    const std::string path = GetParam().path(*this);
    pipeCtrl ctrl(path, "  -c 'echo started'", collect, withReadDelay(0ms));
    const int code = ctrl.start();
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(ctrl.getLastError(), GetParam().message(path));
    EXPECT_EQ(ctrl.processId(), 0u);
    EXPECT_EQ(Access::hProcess(ctrl), platform::noHandle);
    EXPECT_TRUE(allPipesExist(ctrl)) << "a failed start keeps the pipes it made";
    // The file test comes before the parameters are touched; process creation after.
    EXPECT_EQ(Access::parameters(ctrl),
              GetParam().beforeCreation ? "  -c 'echo started'" : "-c 'echo started'");
    // A read finds nothing: no child, and the read never waits for one.
    EXPECT_EQ(ctrl.readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

#ifdef _WIN32
const std::string systemsOwnProgram = "cmd.exe";
#else
const std::string systemsOwnProgram = "sh";
#endif

// What every system refuses, then what only POSIX refuses.
std::vector<RefusedCase> refusedCases() {
    std::vector<RefusedCase> cases{
        RefusedCase{"EmptyPath", [](Scratch&) { return std::string(); }, -2,
                    just(executableNotFound), true},
        RefusedCase{"MissingPath", [](Scratch& s) { return (s.dir / "missing").string(); }, -2,
                    notThere, true},
        RefusedCase{"Directory", [](Scratch& s) { return s.dir.string(); }, -1,
                    just(processNotCreated + expected::folder), true},
        // Where the search path holds the program, the message tells where.
        RefusedCase{"BareNameOnlyOnTheSearchPath", [](Scratch&) { return systemsOwnProgram; }, -2,
                    [](const std::string& name) {
                        return notThere(name) + expected::meant(platform::findInSearchPath(name));
                    },
                    true},
        RefusedCase{"BareNameNowhere", [](Scratch&) { return std::string("no-such-program-1"); },
                    -2, notThere, true},
        RefusedCase{"TextWithoutInterpreterLine",
                    [](Scratch& s) { return s.file("text", "echo hi\n", executable); }, -1,
                    just(processNotCreated + " Plik nie jest programem.")},
        RefusedCase{"NotAProgramAtAll",
                    [](Scratch& s) {
                        return s.file("data",
                                      "\x7f"
                                      "ELF garbage",
                                      executable);
                    },
                    -1, just(processNotCreated + " Plik nie jest programem.")}};
#ifndef _WIN32
    cases.push_back({"Fifo",
                     [](Scratch& s) {
                         const std::string path = (s.dir / "fifo").string();
                         mkfifo(path.c_str(), 0755);
                         return path;
                     },
                     -1, just(processNotCreated + expected::fifo), true});
    cases.push_back({"Device", [](Scratch&) { return std::string("/dev/zero"); }, -1,
                     just(processNotCreated + expected::device), true});
    cases.push_back({"NoExecutePermission",
                     [](Scratch& s) {
                         return s.file("script", "#!/bin/sh\necho hi\n",
                                       fs::perms::owner_read | fs::perms::owner_write);
                     },
                     -1, just(processNotCreated + " Brak prawa do wykonania pliku.")});
    cases.push_back(
        {"InterpreterThatDoesNotExist",
         [](Scratch& s) { return s.file("orphan", "#!/nonexistent/interpreter\n", executable); },
         -1, just(processNotCreated + expected::noSuchFile)});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::ValuesIn(refusedCases()),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return info.param.name;
                         });

// --- a started child -----------------------------------------------------------------------

TEST_F(Scratch, StartsTheChildHiddenBehindThePipes) {
    pipeCtrl ctrl(helper("copy_input"), "", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    EXPECT_TRUE(allPipesExist(ctrl));
    const std::uint32_t pid = ctrl.processId();
    EXPECT_GT(pid, 0u);
#ifdef _WIN32
    // Windows hands over the child's first thread as well.
    EXPECT_NE(Access::threadId(ctrl), 0u);
    EXPECT_NE(Access::hThread(ctrl), platform::noHandle);
#else
    EXPECT_EQ(Access::threadId(ctrl), pid) << "a process's first thread has the process's id";
    EXPECT_EQ(Access::hThread(ctrl), platform::noHandle);
#endif
    EXPECT_NE(Access::hProcess(ctrl), platform::noHandle);
    EXPECT_EQ(ctrl.getLastError(), "");
    ASSERT_EQ(ctrl.sendLine("echo me"), 0);
    EXPECT_TRUE(test_support::readUntilContains(ctrl, "echo me\n"));
    EXPECT_EQ(captured().text, "echo me\n");
}

struct CommandLineCase {
    std::string parameters;
    std::string strippedParameters;
    std::string output; // what helper_args prints
};

class CommandLine : public Scratch, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, IsPathSpaceParametersAndSplitIntoWords) {
    const CommandLineCase& c = GetParam();
    const std::string program = helper("args");
    pipeCtrl ctrl(program, c.parameters, collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const ProcessWatch child(ctrl.processId());
    EXPECT_EQ(Access::parameters(ctrl), c.strippedParameters);
    EXPECT_EQ(Access::commandLine(ctrl), program + " " + c.strippedParameters);
    // The child has ended once it closes its output; then everything has been written.
    ASSERT_TRUE(child.ended());
    ctrl.readOutput();
    EXPECT_EQ(captured().text, c.output);
}

// Leading spaces go, and blanks part the words; on Linux the shell's word rules split the rest
// (see the POSIX tests), on Windows the child's own C library does.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine,
                         testing::Values(CommandLineCase{"", "", ""},
                                         CommandLineCase{"   ", "", ""},
                                         CommandLineCase{"   /k dir", "/k dir", "</k>\n<dir>\n"},
                                         CommandLineCase{"\t-x", "\t-x", "<-x>\n"},
                                         CommandLineCase{"a  b ", "a  b ", "<a>\n<b>\n"}));

} // namespace
