// Starting a child on POSIX: the files that only POSIX refuses, the shell's word rules for the
// parameters, the quoted path, and the shell itself.

#include "Session.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Access = pipeCtrlTestAccess;
using test_support::captured;
using test_support::collect;

namespace {

class Scratch : public testing::Test {
  public:
    void SetUp() override { captured() = {}; }

    std::string file(const std::string& name, const std::string& content, fs::perms mode) {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        fs::permissions(path, mode);
        return path;
    }

    const test_support::TempDir temp;
    const fs::path dir = temp.path();
};

constexpr fs::perms executable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
constexpr fs::perms readable = fs::perms::owner_read | fs::perms::owner_write;

const std::string notFound = "Nie znaleziono pliku wykonywalnego.";
const std::string notCreated = "Bład tworzenia procesu.";

bool allPipesExist(const pipeCtrl& c) {
    return Access::hInRead(c) != platform::noHandle && Access::hInWrite(c) != platform::noHandle &&
           Access::hOutRead(c) != platform::noHandle && Access::hOutWrite(c) != platform::noHandle;
}

// --- files that only POSIX refuses -----------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::function<std::string(Scratch&)> path;
    int code;
    std::string message;
};

class PosixRefused : public Scratch, public testing::WithParamInterface<RefusedCase> {};

TEST_P(PosixRefused, GivesItsCodeAndStartsNothing) {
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
    Access::setReadDelay(ctrl, std::chrono::milliseconds(0));
    EXPECT_EQ(ctrl.readOutput(), 0);
    EXPECT_EQ(captured().chunkSizes, std::vector<std::size_t>{0});
}

INSTANTIATE_TEST_SUITE_P(
    Table, PosixRefused,
    testing::Values(RefusedCase{"Fifo",
                                [](Scratch& s) {
                                    const std::string path = s.dir / "fifo";
                                    mkfifo(path.c_str(), 0755);
                                    return path;
                                },
                                -2, notFound},
                    RefusedCase{"NoExecutePermission",
                                [](Scratch& s) {
                                    return s.file("script", "#!/bin/sh\necho hi\n", readable);
                                },
                                -1, notCreated + " Brak prawa do wykonania pliku."},
                    // Not a cause of our own words: the system's text tells it.
                    RefusedCase{"InterpreterThatDoesNotExist",
                                [](Scratch& s) {
                                    return s.file("orphan", "#!/nonexistent/interpreter\n",
                                                  executable);
                                },
                                -1, notCreated + " " + std::strerror(ENOENT) + "."}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(Scratch, UnclosedQuoteFailsProcessCreation) {
    pipeCtrl ctrl("/bin/sh", "-c 'echo never", collect);
    EXPECT_EQ(ctrl.start(), -1);
    EXPECT_EQ(ctrl.getLastError(), notCreated + " Niezamknięty cudzysłów w parametrach.");
    EXPECT_EQ(Access::processId(ctrl), 0u);
}

// --- a started child -----------------------------------------------------------------------

TEST_F(Scratch, TheShellRunsBehindThePipes) {
    pipeCtrl ctrl("/bin/sh", "", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    EXPECT_EQ(ctrl.getLastError(), "");
    ASSERT_EQ(ctrl.sendLine("echo $((6 * 7))"), 0);
    EXPECT_TRUE(test_support::readUntilContains(ctrl, "42\n"));
}

TEST_F(Scratch, RunsExactlyTheFileNamedEvenWithSpacesInItsPath) {
    const fs::path program = dir / "folder with spaces" / "my program";
    fs::create_directories(program.parent_path());
    fs::copy_file(test_support::helper("args"), program);
    // A decoy that a split path would run instead.
    file("folder", "#!/bin/sh\necho decoy\n", executable);
    pipeCtrl ctrl(program, "one", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    // Quoted, so that the command line splits back into the path.
    EXPECT_EQ(ctrl.commandLine(), "'" + program.string() + "' one");
    EXPECT_TRUE(test_support::readUntilContains(ctrl, "<one>\n"));
    EXPECT_EQ(captured().text, "<one>\n");
}

struct WordsCase {
    std::string parameters;
    std::string output; // what helper_args prints
};

class ShellWords : public Scratch, public testing::WithParamInterface<WordsCase> {};

// The parameters are split by the shell's word rules, and nothing else is done to them.
TEST_P(ShellWords, SplitTheParametersAndExpandNothing) {
    const WordsCase& c = GetParam();
    const std::string program = test_support::helper("args");
    pipeCtrl ctrl(program, c.parameters, collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const test_support::ProcessWatch child(Access::processId(ctrl));
    EXPECT_EQ(Access::parameters(ctrl), c.parameters);
    EXPECT_EQ(ctrl.commandLine(), program + " " + c.parameters);
    // The child has ended once it closes its output; then everything has been written.
    ASSERT_TRUE(child.ended());
    ctrl.readOutput();
    EXPECT_EQ(captured().text, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellWords,
    testing::Values(WordsCase{"'a b' \"c d\" e\\ f", "<a b>\n<c d>\n<e f>\n"},
                    // Nothing is expanded: the text never reaches a shell.
                    WordsCase{"$HOME * ~ `id` $(id) ; | >x",
                              "<$HOME>\n<*>\n<~>\n<`id`>\n<$(id)>\n<;>\n<|>\n<>x>\n"},
                    WordsCase{"'' \"\"", "<>\n<>\n"}));

} // namespace
