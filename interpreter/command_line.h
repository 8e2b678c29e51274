// Reading a command line of the interpreter: the command's name and the words
// of its arguments. Pure code, shared by the interpreter and its fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace migra::interpreter {

// A blank separates words: a space or a tab.
inline constexpr std::string_view kBlanks = " \t";
constexpr bool is_blank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// The words of a text, split at blanks; each word is a view into the text.
std::vector<std::string_view> words(std::string_view text);

struct CommandLine {
  // The first word with a-z made capitals; empty for a blank line.
  std::string name;
  // The rest of the line after the first word, blanks included.
  std::string_view arguments;
};

// Reads a line: line ends at its end are dropped, then the first word is the
// command's name and what follows it its arguments.
CommandLine parse_command_line(std::string_view line);

}  // namespace migra::interpreter
