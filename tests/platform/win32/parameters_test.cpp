// The call parameters that the command line's arguments are joined into: the child's C runtime
// splits them back into the same arguments, as CommandLineToArgvW does.

#include "platform/Parameters.h"

#include <gtest/gtest.h>
// shellapi.h needs the types of windows.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace {

using Words = std::vector<std::string>;

// The arguments after the program's name, as the child reads them; ASCII only.
Words splitAsTheChildDoes(const std::string& parameters) {
    const std::string line = "child.exe " + parameters;
    const std::wstring wide(line.begin(), line.end());
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(wide.c_str(), &count);
    Words words;
    for (int i = 1; i < count; ++i) {
        const std::wstring argument(arguments[i]);
        std::string word;
        for (const wchar_t c : argument) {
            word += static_cast<char>(c);
        }
        words.push_back(word);
    }
    LocalFree(arguments);
    return words;
}

struct JoinCase {
    Words words;
    std::string joined;
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, QuotesOnlyWhatWouldNotSplitBackWhole) {
    EXPECT_EQ(joinParameters(GetParam().words), GetParam().joined);
    EXPECT_EQ(splitAsTheChildDoes(GetParam().joined), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Join,
    testing::Values(JoinCase{Words{"/c", "dir", "%PATH%", "a\\b"}, "/c dir %PATH% a\\b"},
                    JoinCase{Words{""}, "\"\""}, JoinCase{Words{"a", "", "b"}, "a \"\" b"},
                    JoinCase{Words{"two words"}, "\"two words\""},
                    JoinCase{Words{"say \"hi\""}, "\"say \\\"hi\\\"\""},
                    JoinCase{Words{"C:\\a b\\", "next"}, "\"C:\\a b\\\\\" next"},
                    JoinCase{Words{"back\\\"quote"}, "\"back\\\\\\\"quote\""},
                    JoinCase{Words{"tab\there"}, "\"tab\there\""}));

} // namespace
