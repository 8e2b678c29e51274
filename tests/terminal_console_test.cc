/*
 * Checks term_addresses_cursor against a table of TERM values, some of them near misses of the
 * names it turns down.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/posix/terminal/console_devices.h"

namespace migra::terminal {
namespace {

TEST(TerminalConsoleTest, TermTellsWhetherTheCursorCanBeAddressed) {
  // A refused name also covers its variants after a hyphen, as dumb-emacs-ansi shows, but not
  // longer words or other case: dumbterm and Dumb can address the cursor.
  const struct Case {
    const char* term;
    bool addresses;
  } cases[] = {
      {"", false},
      {"dumb", false},
      {"dumb-emacs-ansi", false},
      {"unknown", false},
      {"emacs", false},
      {"glasstty", false},
      {"lpr", false},
      {"vanilla", false},
      {"printer", false},
      {"xterm", true},
      {"xterm-256color", true},
      {"screen", true},
      {"tmux-256color", true},
      {"linux", true},
      {"rxvt-unicode", true},
      {"vt100", true},
      {"cons25", true},
      {"eterm-color", true},
      {"dumbterm", true},
      {"Dumb", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(term_addresses_cursor(c.term), c.addresses) << '"' << c.term << '"';
  }
}

}  // namespace
}  // namespace migra::terminal
