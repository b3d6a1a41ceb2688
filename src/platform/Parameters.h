#pragma once

#include <string>
#include <vector>

// The call parameters that give the child exactly these arguments: each word that would not
// come back whole on its own is quoted, by the rules that the child's system splits a command
// line with (the shell's words on POSIX, the C runtime's on Windows), and the words are joined
// with one space.
std::string joinParameters(const std::vector<std::string>& words);
