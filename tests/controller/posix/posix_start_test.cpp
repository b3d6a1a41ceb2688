// Starting a child on POSIX: the shell's word rules for the parameters, an unclosed quote, the
// quoted path, and the shell itself. The files that only POSIX refuses are rows of start_test.

#include "../Starting.h"
#include "Session.h"

#include <cstdlib>

using namespace starting;

namespace {

TEST_F(Scratch, UnclosedQuoteFailsProcessCreation) {
    pipeCtrl ctrl("/bin/sh", "-c 'echo never", collect);
    EXPECT_EQ(ctrl.start(), -1);
    EXPECT_EQ(ctrl.getLastError(), processNotCreated + " Niezamknięty cudzysłów w parametrach.");
    EXPECT_EQ(ctrl.processId(), 0u);
}

// A bare name is looked for where start runs, and only told of where the search path holds it:
// the program started is always the file named.
TEST_F(Scratch, ABareNameIsToldWhereTheSearchPathHoldsIt) {
    const std::string tool = file("bin/tool", "#!/bin/sh\necho ran\n", executable);
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", (dir / "bin").c_str(), 1);
    pipeCtrl ctrl("tool", "", collect);
    const int started = ctrl.start();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(started, -2);
    EXPECT_EQ(ctrl.getLastError(), executableNotFound + notFound("tool") + meant(tool));
    EXPECT_EQ(ctrl.processId(), 0u);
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
    fs::copy_file(test_support::helper("command_line"), program);
    // A decoy that a split path would run instead.
    file("folder", "#!/bin/sh\necho decoy\n", executable);
    pipeCtrl ctrl(program, "one", collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    // The command line splits back into the path whole, as the child's first word.
    const std::string printed = startedAs("", program.string(), "<one>\n");
    EXPECT_TRUE(test_support::readUntilContains(ctrl, printed));
    EXPECT_EQ(captured().text, printed);
}

struct WordsCase {
    std::string parameters;
    std::string output; // the words after the path, as helper_command_line prints them
};

class ShellWords : public Scratch, public testing::WithParamInterface<WordsCase> {};

// The parameters are split by the shell's word rules, and nothing else is done to them.
TEST_P(ShellWords, SplitTheParametersAndExpandNothing) {
    const WordsCase& c = GetParam();
    const std::string program = test_support::helper("command_line");
    pipeCtrl ctrl(program, c.parameters, collect);
    ASSERT_EQ(ctrl.start(), 0) << ctrl.getLastError();
    const test_support::ProcessWatch child(ctrl.processId());
    // The child has ended once it closes its output; then everything has been written.
    ASSERT_TRUE(child.ended());
    ctrl.readOutput();
    EXPECT_EQ(captured().text, startedAs("", program, c.output));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellWords,
    testing::Values(WordsCase{"'a b' \"c d\" e\\ f", "<a b>\n<c d>\n<e f>\n"},
                    // Nothing is expanded: the text never reaches a shell.
                    WordsCase{"$HOME * ~ `id` $(id) ; | >x",
                              "<$HOME>\n<*>\n<~>\n<`id`>\n<$(id)>\n<;>\n<|>\n<>x>\n"},
                    WordsCase{"'' \"\"", "<>\n<>\n"}));

} // namespace
