// The POSIX word splitter that turns a command line into the child's arguments, and the
// command line that it gets.

#include "platform/CommandLine.posix.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    std::string text;
    std::optional<std::vector<std::string>> words;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, FollowsTheShellsWordRulesWithoutExpansion) {
    EXPECT_EQ(splitParameters(GetParam().text), GetParam().words);
}

using Words = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    testing::Values(SplitCase{"", Words{}}, SplitCase{" \t\n ", Words{}},
                    SplitCase{"a\tb\nc", Words{"a", "b", "c"}}, SplitCase{"'it''s'", Words{"its"}},
                    SplitCase{"'a \\\" b'", Words{"a \\\" b"}},
                    SplitCase{"\"a \\\" \\\\ \\n b\"", Words{"a \" \\ \\n b"}},
                    SplitCase{"a\\ b \\'c\\'", Words{"a b", "'c'"}},
                    SplitCase{"x'y'\"z\"w", Words{"xyzw"}}, SplitCase{"end\\", Words{"end\\"}},
                    SplitCase{"'open", std::nullopt}, SplitCase{"\"open", std::nullopt},
                    SplitCase{"\"esc\\\"", std::nullopt}));

TEST(QuoteParameter, IsSplitBackIntoTheSameWord) {
    for (const std::string word : {"", "plain", "two words", "it's", "\"\\$`*\n\t"}) {
        EXPECT_EQ(splitParameters(quoteParameter(word)), Words{word}) << word;
    }
}

TEST(CommandLineOfAProgram, QuotesOnlyAPathThatWouldNotSplitBackWhole) {
    for (const std::string path : {"/bin/sh", "/a b/c", "/it's", "/back\\slash", "/tab\there"}) {
        const std::optional<Words> words = splitParameters(platform::commandLine(path, "x 'y z'"));
        EXPECT_EQ(words, (Words{path, "x", "y z"})) << path;
    }
    EXPECT_EQ(platform::commandLine("/bin/sh", ""), "/bin/sh ");
    EXPECT_EQ(platform::commandLine("/a b", "-c"), "'/a b' -c");
}

} // namespace
