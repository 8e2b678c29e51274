/*
 * Checks how a command line is parted into an upper-case name and the text after it, and how a
 * text is split into words.
 */
#include "interpreter/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace migra::interpreter {
namespace {

TEST(CommandLineTest, NameAndArguments) {
  struct Case {
    std::string line;
    std::string name;
    std::string arguments;
  } cases[] = {
      {"copy a b", "COPY", " a b"},
      {" \tCoPy\ta  b \r\n", "COPY", "\ta  b "},
      {"exit\r\r\n\n", "EXIT", ""},
      {"", "", ""},
      {" \t ", "", ""},
      {"\r\n", "", ""},
      // Only a-z change; a line end inside the line is an ordinary byte.
      {"c\xf6py\rx y", "C\xf6PY\rX", " y"},
      {std::string("n\0l a", 5), std::string("N\0L", 3), " a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    const CommandLine command = parse_command_line(c.line);
    EXPECT_EQ(command.name, c.name);
    // Leading and inner blanks stay in the arguments and only the final line end goes: "\ta  b
    // \r\n" leaves "\ta  b ".
    EXPECT_EQ(std::string(command.arguments), c.arguments);
  }
}

TEST(CommandLineTest, WordsSplitAtSpacesAndTabs) {
  EXPECT_EQ(words(" a\tbc  /b \t"), (std::vector<std::string_view>{"a", "bc", "/b"}));
  // CR and LF do not part words, so these five bytes are one word.
  EXPECT_EQ(words("x\ry\nz"), std::vector<std::string_view>{"x\ry\nz"});
  EXPECT_TRUE(words(" \t").empty());
}

}  // namespace
}  // namespace migra::interpreter
