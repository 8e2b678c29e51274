#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/screen_size.h"
#include "platform/common/terminal_lines.h"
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

// Line output on a terminal too small to draw on, as the console writes it:
// the texts, and its cursor moves (`kMove`) before each text of the
// progress display.
const std::string kMove = "<move>";

std::string as_the_terminal_gets(int columns, const std::vector<std::string>& writes) {
  std::string out;
  common::TerminalLines lines(columns, [&out](std::string_view bytes) { out += bytes; });
  for (const std::string& w : writes) {
    if (w == kMove) {
      lines.update_ended();
    } else {
      lines.write(reinterpret_cast<const uint8_t*>(w.data()), w.size());
    }
  }
  return out;
}

TEST(TerminalLinesTest, LinesBreakAtBlanksAndTheProgressCountsInPlace) {
  const struct Case {
    const char* what;
    int columns;
    std::vector<std::string> writes;
    std::string shown;
  } cases[] = {
      {"a word that does not fit goes to the next row",
       39,
       {"Your old data file will be copied to KIVOTA.OLD\r\n"},
       "Your old data file will be copied to \r\nKIVOTA.OLD\r\n"},
      {"a blank at the row's end breaks it there", 5, {"abcde fg"}, "abcde\r\nfg"},
      {"as does a tab past it", 10, {"ab\tcd\tef"}, "ab\tcd\r\nef"},
      {"a word longer than the row is the terminal's to wrap",
       4,
       {"ab ABCDEFGHI jk lm"},
       "ab \r\nABCDEFGHI jk\r\nlm"},
      {"a text that goes on from the last one joins its word",
       10,
       {"abc", "defgh", "ijk"},
       "abcdefgh\r\nijk"},
      {"the progress written over itself, the console's breaks left out",
       39,
       {kMove, "working ", " 1 ", kMove, "working ", " 2 ", kMove, "\r\nworking ", " 10 ", kMove,
        "working ", "\r\n 11 ", "\r\n"},
       "working  1 \rworking  2 \rworking  10 \rworking  11 \r\n"},
      {"over a text after another on its row",
       20,
       {"abc", kMove, "x1", kMove, "x2"},
       "abcx1\rabcx2"},
      {"a shorter text blanks the rest of the longer one",
       20,
       {kMove, "long text", kMove, "short", "\r\n"},
       "long text\rshort    \b\b\b\b\r\n"},
      {"a line end alone leaves the row as it was",
       20,
       {kMove, "abc", kMove, "\r\n", "d"},
       "abc\r\nd"},
      {"nothing written since the move: nothing written over",
       20,
       {kMove, "abc\r\n", kMove, "def"},
       "abc\r\ndef"},
      {"texts with no move between them stand side by side", 20, {"abc", " def"}, "abc def"},
      {"a bell takes no column", 3, {"ab\acd"}, "ab\a\r\ncd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_the_terminal_gets(c.columns, c.writes), c.shown) << c.what;
  }
}

// The line about a terminal too small to draw on fits in its row: the whole
// sentence where it fits, fewer words where not, broken at blanks where even
// those do not fit.
TEST(TerminalLinesTest, TheTooSmallLineFitsInTheRow) {
  const struct Case {
    int columns, rows;
    const char* line;
  } cases[] = {
      {80, 23, "migra: the terminal is 80x23, too small for the screen, so text comes as lines.\n"},
      {39, 24, "migra: too small (39x24): text as lines\n"},
      {39, 100, "migra: too small (39x100): text as\nlines\n"},
      {20, 10, "migra: too small\n(20x10): text as\nlines\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::too_small_line("terminal", common::ScreenSize{c.columns, c.rows}), c.line)
        << c.columns << "x" << c.rows;
  }
}

}  // namespace
}  // namespace migra::terminal
