// Starting the child: which files are refused, how the command line is formed, and what state a
// start leaves behind.

#include "Exchange.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace exchange;

namespace {

class Scratch : public testing::Test {
  public:
    void SetUp() override { captured() = {}; }

    std::string file(const std::string& name, const std::string& content, fs::perms mode) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        fs::permissions(path, mode);
        return path.string();
    }

    const TempDir temp;
    const fs::path dir = temp.path();
};

constexpr fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;

const std::string notFound = "Nie znaleziono pliku wykonywalnego.";
const std::string notCreated = "Bład tworzenia procesu.";

bool allPipesExist(const pipeCtrl& c) {
    return Access::hInRead(c) != platform::noHandle && Access::hInWrite(c) != platform::noHandle &&
           Access::hOutRead(c) != platform::noHandle && Access::hOutWrite(c) != platform::noHandle;
}

// --- files that are not programs -----------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<std::string(Scratch&)> path;
    int code;
    std::string message;
};

class Refused : public Scratch, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, GivesItsCodeAndStartsNothing) {
    const std::string path = GetParam().path(*this);
    pipeCtrl ctrl(path, "  -c 'echo started'", collect);
    const int code = ctrl.start();
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(ctrl.getLastError(), GetParam().message);
    EXPECT_EQ(Access::processId(ctrl), 0u);
    EXPECT_EQ(Access::hProcess(ctrl), platform::noHandle);
    EXPECT_TRUE(allPipesExist(ctrl)) << "a failed start keeps the pipes it made";
    // The file test comes before the parameters are touched; process creation after.
    EXPECT_EQ(Access::parameters(ctrl), code == -2 ? "  -c 'echo started'" : "-c 'echo started'");
    // A read finds nothing: no child, and the read never waits for one.
    Access::setReadDelay(ctrl, 0ms);
    EXPECT_EQ(ctrl.readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

#ifdef _WIN32
const std::string systemsOwnProgram = "cmd.exe";
#else
const std::string systemsOwnProgram = "sh";
#endif

INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    testing::Values(
        RefusedCase{"EmptyPath", [](Scratch&) { return std::string(); }, -2, notFound},
        RefusedCase{"MissingPath", [](Scratch& s) { return (s.dir / "missing").string(); }, -2,
                    notFound},
        RefusedCase{"Directory", [](Scratch& s) { return s.dir.string(); }, -2, notFound},
        RefusedCase{"BareNameOnlyOnTheSearchPath", [](Scratch&) { return systemsOwnProgram; }, -2,
                    notFound},
        RefusedCase{"TextWithoutInterpreterLine",
                    [](Scratch& s) { return s.file("text", "echo hi\n", executable); }, -1,
                    notCreated + " Plik nie jest programem."},
        RefusedCase{"NotAProgramAtAll",
                    [](Scratch& s) {
                        return s.file("data",
                                      "\x7f"
                                      "ELF garbage",
                                      executable);
                    },
                    -1, notCreated + " Plik nie jest programem."}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// --- a started child -----------------------------------------------------------------------

TEST_F(Scratch, StartsTheChildHiddenBehindThePipes) {
    pipeCtrl ctrl(helper("copy_input"), "", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    EXPECT_TRUE(allPipesExist(ctrl));
    const std::uint32_t pid = Access::processId(ctrl);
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
    const ProcessWatch child(Access::processId(ctrl));
    EXPECT_EQ(Access::parameters(ctrl), c.strippedParameters);
    EXPECT_EQ(ctrl.commandLine(), program + " " + c.strippedParameters);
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
