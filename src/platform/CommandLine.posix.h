#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns the call parameters into the child's arguments by the shell's word rules, without any
// of its expansions: blanks (space, tab, line feed) separate words; single quotes keep
// everything literal; double quotes keep blanks, and a backslash in them escapes `"` and `\`;
// outside quotes a backslash escapes the next character. No globbing, variables, tilde or
// command substitution: the text never reaches a shell. nullopt when a quote is not closed.
std::optional<std::vector<std::string>> splitParameters(std::string_view parameters);

// Renders one word so that splitParameters gives it back unchanged.
std::string quoteParameter(std::string_view word);
