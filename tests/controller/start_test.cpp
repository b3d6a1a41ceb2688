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

// A refused start keeps the pipes it made until the controller goes, and no child holds them.
TEST_P(Refused, GivesItsCodeAndStartsNothing) {
    const std::string path = GetParam().path(*this);
#ifndef _WIN32
    const int descriptors = openDescriptorCount();
#endif
    {
        pipeCtrl ctrl(path, "  -c 'echo started'", collect, withReadDelay(0ms));
        const int code = ctrl.start();
        EXPECT_EQ(code, GetParam().code);
        EXPECT_EQ(ctrl.getLastError(), GetParam().message(path));
        EXPECT_EQ(ctrl.processId(), 0u);
        EXPECT_FALSE(ctrl.reapChildUnlessRunning());
        EXPECT_FALSE(ctrl.childGroupRuns());
        EXPECT_FALSE(ctrl.inputOpen());
        EXPECT_NE(ctrl.outputHandle(), platform::noHandle) << "the output pipe went";
#ifndef _WIN32
        EXPECT_EQ(openDescriptorCount(), descriptors + 4) << "both pipes, each end once";
#endif
        // A read finds nothing: no child, and the read never waits for one.
        EXPECT_EQ(ctrl.readOutput(), 0);
        EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
    }
#ifndef _WIN32
    EXPECT_EQ(openDescriptorCount(), descriptors) << "the controller left a descriptor open";
#endif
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
                    just(executableNotFound)},
        RefusedCase{"MissingPath", [](Scratch& s) { return (s.dir / "missing").string(); }, -2,
                    notThere},
        RefusedCase{"Directory", [](Scratch& s) { return s.dir.string(); }, -1,
                    just(processNotCreated + expected::folder)},
        // Where the search path holds the program, the message tells where.
        RefusedCase{"BareNameOnlyOnTheSearchPath", [](Scratch&) { return systemsOwnProgram; }, -2,
                    [](const std::string& name) {
                        return notThere(name) + expected::meant(platform::findInSearchPath(name));
                    }},
        RefusedCase{"BareNameNowhere", [](Scratch&) { return std::string("no-such-program-1"); },
                    -2, notThere},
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
                     -1, just(processNotCreated + expected::fifo)});
    cases.push_back({"Device", [](Scratch&) { return std::string("/dev/zero"); }, -1,
                     just(processNotCreated + expected::device)});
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
    EXPECT_EQ(ctrl.getLastError(), "");
    ASSERT_GT(ctrl.processId(), 0u);
    const ProcessWatch child(ctrl.processId());
    EXPECT_TRUE(child.running());
    EXPECT_TRUE(ctrl.reapChildUnlessRunning());
    EXPECT_TRUE(ctrl.childGroupRuns());
    EXPECT_TRUE(ctrl.inputOpen());
    EXPECT_TRUE(ctrl.outputOpen());
    EXPECT_NE(ctrl.outputHandle(), platform::noHandle);
    ASSERT_EQ(ctrl.sendLine("echo me"), 0);
    EXPECT_TRUE(test_support::readUntilContains(ctrl, "echo me\n"));
    EXPECT_EQ(captured().text, "echo me\n");
}

struct CommandLineCase {
    std::string parameters;
    std::string strippedParameters; // what follows the path and one space on the command line
    std::string words;              // the arguments after the path, as helper_command_line prints
};

class CommandLine : public Scratch, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, IsPathSpaceParametersAndSplitIntoWords) {
    const CommandLineCase& c = GetParam();
    const std::string program = helper("command_line");
    pipeCtrl ctrl(program, c.parameters, collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const ProcessWatch child(ctrl.processId());
    // The child has ended once it closes its output; then everything has been written.
    ASSERT_TRUE(child.ended());
    ctrl.readOutput();
    EXPECT_EQ(captured().text, startedAs(program + " " + c.strippedParameters, program, c.words));
}

// Leading spaces go, and blanks part the words; on Linux the shell's word rules split the rest
// (see the POSIX tests), on Windows the child's own C library does.
INSTANTIATE_TEST_SUITE_P(Table, CommandLine,
                         testing::Values(CommandLineCase{"", "", ""},
                                         CommandLineCase{"   ", "", ""},
                                         CommandLineCase{"   /k dir", "/k dir", "</k>\n<dir>\n"},
                                         CommandLineCase{"\t-x", "\t-x", "<-x>\n"},
                                         CommandLineCase{"a  b ", "a  b ", "<a>\n<b>\n"}));

// A start that was refused, before the child was made or by the system's making it, leaves the
// parameters as they were given: once the program is there, the next start runs it with them.
struct RetryCase {
    const char* name;
    std::string firstContent; // what stands at the path at first; nothing when empty
    int firstCode;
};

class AfterARefusedStart : public Scratch, public testing::WithParamInterface<RetryCase> {};

TEST_P(AfterARefusedStart, TheNextStartPassesTheSameParameters) {
#ifdef _WIN32
    const std::string program = (dir / "later.exe").string();
#else
    const std::string program = (dir / "later").string();
#endif
    if (!GetParam().firstContent.empty()) {
        file(program.substr(dir.string().size() + 1), GetParam().firstContent, executable);
    }
    pipeCtrl ctrl(program, "   one  two", collect);
    ASSERT_EQ(ctrl.start(), GetParam().firstCode) << ctrl.getLastError();
    fs::copy_file(helper("command_line"), program, fs::copy_options::overwrite_existing);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const ProcessWatch child(ctrl.processId());
    ASSERT_TRUE(child.ended());
    ctrl.readOutput();
    EXPECT_EQ(captured().text, startedAs(program + " one  two", program, "<one>\n<two>\n"));
}

INSTANTIATE_TEST_SUITE_P(Table, AfterARefusedStart,
                         testing::Values(RetryCase{"NothingThere", "", -2},
                                         RetryCase{"NoProgram", "echo hi\n", -1}),
                         [](const testing::TestParamInfo<RetryCase>& info) {
                             return info.param.name;
                         });

} // namespace
