// The POSIX word splitter that turns a command line into the child's arguments, and the
// command line that it gets.

#include "platform/CommandLine.posix.h"
#include "platform/Parameters.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

namespace {

// Checks splitting, quoting and joining against each other. Tables feed the parameterized suites:
// one compares the split words with those expected, the other joins words and splits the result
// again. The last test puts a program path before its parameters and splits the whole line, so the
// path must come back as one word.
struct SplitCase {
    std::string text;
    // Holds nullopt for a quote left open, which differs from the empty list that blank text
    // gives.
    std::optional<std::vector<std::string>> words;
};

class Split : public testing::TestWithParam<SplitCase> {};

TEST_P(Split, FollowsTheShellsWordRulesWithoutExpansion) {
    EXPECT_EQ(splitParameters(GetParam().text), GetParam().words);
}

using Words = std::vector<std::string>;
// Within double quotes a backslash escapes a quote or a backslash but stays before n; within
// single quotes it is literal, and at the very end of the text it is kept.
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

// The parameters field that the command line's arguments fill: split back, it gives the same
// arguments, and only the words that need quotes have them.
struct JoinCase {
    Words words;
    std::string joined;
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, QuotesOnlyWhatWouldNotSplitBackWhole) {
    EXPECT_EQ(joinParameters(GetParam().words), GetParam().joined);
    // Splitting back catches quoting that looks right but changes the words: a bare empty word
    // would vanish, so it is written as ''.
    EXPECT_EQ(splitParameters(GetParam().joined), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Join,
    testing::Values(JoinCase{Words{}, ""},
                    JoinCase{Words{"-l", "--x=1", "$HOME", "*"}, "-l --x=1 $HOME *"},
                    JoinCase{Words{""}, "''"}, JoinCase{Words{"a", "", "b"}, "a '' b"},
                    JoinCase{Words{"two words"}, "'two words'"},
                    JoinCase{Words{"it's"}, "'it'\\''s'"},
                    JoinCase{Words{"say \"hi\""}, "'say \"hi\"'"},
                    JoinCase{Words{"back\\", "next"}, "'back\\' next"},
                    JoinCase{Words{"tab\there", "line\nfeed"}, "'tab\there' 'line\nfeed'"},
                    JoinCase{Words{"zażółć", "ünï"}, "zażółć ünï"}));

TEST(CommandLineOfAProgram, QuotesOnlyAPathThatWouldNotSplitBackWhole) {
    for (const std::string path : {"/bin/sh", "/a b/c", "/it's", "/back\\slash", "/tab\there"}) {
        const std::optional<Words> words = splitParameters(platform::commandLine(path, "x 'y z'"));
        EXPECT_EQ(words, (Words{path, "x", "y z"})) << path;
    }
    // The separating space stays even when the parameters are empty.
    EXPECT_EQ(platform::commandLine("/bin/sh", ""), "/bin/sh ");
    EXPECT_EQ(platform::commandLine("/a b", "-c"), "'/a b' -c");
}

} // namespace
