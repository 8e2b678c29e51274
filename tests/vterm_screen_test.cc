// The built migra on a pseudo-terminal, its screen read back through a
// terminal emulator cell by cell: what a person at the terminal sees.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/common/cp437.h"
#include "platform/common/screen_size.h"
#include "platform/posix/terminal/terminal_display.h"
#include "runtime/console.h"
#include "runtime/startup.h"
#include "tests/support/fake_console.h"
#include "tests/support/live_process.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/pty_process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::EmulatedScreen;
using testing::ProcessSpec;
using testing::PtyProcess;
using testing::ScratchDir;

const std::vector<std::string>& kIntroduction = testing::kIntroductionRows;
const std::string& kCompletion = testing::kCompletionRow;
const std::string& kSignOff = testing::kSignOffRow;
using testing::kHitAnyKey;

constexpr int kLineLength = 242;

// A data file of `lines` v1.0 lines, each of its full length.
std::string data_file(int lines) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    std::string line(kLineLength, ' ');
    for (int c = 0; c < kLineLength; c += 3) {
      line[static_cast<size_t>(c)] = static_cast<char>('A' + (c + i) % 26);
    }
    bytes += line + "\r\n";
  }
  return bytes;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool at(const EmulatedScreen& s, int row, int column) {
  return s.cursor().row == row && s.cursor().column == column;
}

// The key wait: the introduction is shown and the cursor below it.
bool waiting_for_key(const EmulatedScreen& s) {
  return trimmed(s.row_text(5)) == kIntroduction[4] && at(s, 9, 1);
}

class VtermRunTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_file(dir_.file("KIVOTA.DAT"), data_file(3)); }

  ProcessSpec spec(int columns = 80, int rows = 25) const {
    ProcessSpec s;
    s.program = testing::built_program("migra");
    s.directory = dir_.path();
    s.env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
    s.columns = columns;
    s.rows = rows;
    return s;
  }

  std::string data() const { return testing::read_file(dir_.file("KIVOTA.DAT")); }
  // The data file as at the start again, and no backup.
  void fresh_data() {
    testing::write_file(dir_.file("KIVOTA.DAT"), data_file(3));
    std::filesystem::remove(dir_.file("kivota.OLD"));
  }

  // A run whose KIVOTA names a directory that does not exist, answered Y,
  // up to the dialogue's question.
  static void reach_the_create_question(PtyProcess& p) {
    ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
    p.type("y");
    ASSERT_TRUE(p.wait_for([](const EmulatedScreen& screen) {
      return trimmed(screen.row_text(9)) == "NOWHERE does not exist. Create ?";
    })) << p.output();
  }

  ScratchDir dir_;
};

// Every cell that shows a character is light grey on black, and so is every
// blank the program made; the rows of the closing line (`closing_rows`, from
// row 2), written in the terminal's own colours once it is put back, aside.
void expect_normal_colours(const EmulatedScreen& s, int closing_rows = 0) {
  for (int row = 1; row <= s.rows(); ++row) {
    if (row >= 2 && row < 2 + closing_rows) continue;
    for (int column = 1; column <= s.columns(); ++column) {
      const testing::ScreenCell c = s.cell(row, column);
      SCOPED_TRACE(::testing::Message() << "row " << row << ", column " << column);
      EXPECT_EQ(c.bg, 0);
      if (c.ch != U' ') {
        EXPECT_EQ(c.fg, 7);
      }
      EXPECT_FALSE(c.bold || c.blink || c.reverse || c.underline);
    }
  }
}

// The last screen: the sign-off on row 1, then, once the terminal is put
// back, the closing line that names the directory and the outcome (wrapped
// at the screen's edge), and nothing else. The rows the closing line takes.
int expect_signed_off(const EmulatedScreen& s, const std::string& directory,
                      const std::string& outcome) {
  EXPECT_EQ(trimmed(s.row_text(1)), kSignOff);
  const std::string closing = "migra: " + directory + ": " + outcome;
  const int closing_rows = static_cast<int>(
      (closing.size() + static_cast<size_t>(s.columns()) - 1) / static_cast<size_t>(s.columns()));
  std::string shown;
  for (int row = 2; row < 2 + closing_rows; ++row) shown += s.row_text(row);
  EXPECT_EQ(trimmed(shown), closing);
  for (int row = 2 + closing_rows; row <= s.rows(); ++row) {
    EXPECT_EQ(trimmed(s.row_text(row)), "") << row;
  }
  EXPECT_EQ(s.cursor().row, 2 + closing_rows);
  EXPECT_EQ(s.cursor().column, 1);
  EXPECT_TRUE(s.cursor_visible());
  return closing_rows;
}

const std::string kAnsweredNo = "left unchanged (the answer was not Y)";
const std::string kConverted3 = "converted 3 lines; the old data is in kivota.OLD";

TEST_F(VtermRunTest, IntroductionThenAnyOtherKeySignsOffUntouched) {
  PtyProcess p(spec());
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  const EmulatedScreen& s = p.screen();
  for (int row = 1; row <= 8; ++row) {
    EXPECT_EQ(trimmed(s.row_text(row)), kIntroduction[static_cast<size_t>(row - 1)]) << row;
  }
  for (int row = 9; row <= 25; ++row) EXPECT_EQ(trimmed(s.row_text(row)), "") << row;
  EXPECT_FALSE(s.cursor_visible());
  expect_normal_colours(s);
  // The key wait writes nothing more.
  const size_t shown = p.output().size();
  EXPECT_TRUE(p.settle());
  EXPECT_EQ(p.output().size(), shown);

  p.type("n");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  expect_normal_colours(p.screen(), expect_signed_off(p.screen(), dir_.path(), kAnsweredNo));
  EXPECT_FALSE(p.screen().alternate_screen_used());
  EXPECT_EQ(data(), data_file(3));
}

// What the screen went through, replayed byte by byte from the recorded
// output of a whole run.
struct Replay {
  std::vector<std::string> progress;  // row 10, columns 20-30, at each change
  bool rest_of_row_ten_blank = true;
  bool completion_shown = false;
  Position cursor_before_clear;  // the cursor when the completion text last stood
};

Replay replay(const std::string& output) {
  EmulatedScreen s(80, 25);
  Replay r;
  std::string last_digit = " ";
  for (char byte : output) {
    s.feed(std::string_view(&byte, 1));
    const char32_t digit = s.cell(10, 29).ch;
    if (digit != U' ' && std::string(1, static_cast<char>(digit)) != last_digit) {
      last_digit = std::string(1, static_cast<char>(digit));
      r.progress.push_back(s.row_text(10).substr(19, 11));
      const std::string row = s.row_text(10);
      if (trimmed(row.substr(0, 19)) != "" || trimmed(row.substr(30)) != "") {
        r.rest_of_row_ten_blank = false;
      }
    }
    if (trimmed(s.row_text(11)) == kCompletion) {
      r.completion_shown = true;
      r.cursor_before_clear = s.cursor();
    }
  }
  return r;
}

TEST_F(VtermRunTest, YesShowsTheProgressInPlaceThenTheCompletionThenSignsOff) {
  PtyProcess p(spec());
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  p.type("y");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(data().size(), 3u * 272u);

  const Replay r = replay(p.output());
  // Each pass writes over the last at row 10, column 20: the digit in column
  // 29 goes 1, 2, 3.
  EXPECT_EQ(r.progress, (std::vector<std::string>{"working  1 ", "working  2 ", "working  3 "}));
  EXPECT_TRUE(r.rest_of_row_ten_blank);
  // The completion text stands on row 11 with the cursor on row 13 until the
  // screen is cleared, with no key asked for.
  EXPECT_TRUE(r.completion_shown);
  EXPECT_EQ(r.cursor_before_clear.row, 13);
  EXPECT_EQ(r.cursor_before_clear.column, 1);

  expect_normal_colours(p.screen(), expect_signed_off(p.screen(), dir_.path(), kConverted3));
}

// Rows 9 to 11 at the moment the last progress number appears.
std::vector<std::string> rows_at_last_progress(const std::string& output, const char* digit) {
  EmulatedScreen s(80, 25);
  std::vector<std::string> rows;
  for (char byte : output) {
    s.feed(std::string_view(&byte, 1));
    if (rows.empty() && s.cell(10, 29).ch == static_cast<char32_t>(digit[0])) {
      rows = {trimmed(s.row_text(9)), trimmed(s.row_text(10)), trimmed(s.row_text(11))};
    }
  }
  return rows;
}

// The interpreter's output appears where the cursor stood after the
// introduction, and printing goes on below it: the progress display leaves it
// visible.
TEST_F(VtermRunTest, InterpreterOutputStaysVisibleAboveTheProgress) {
  PtyProcess p(spec());
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  p.type("y");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(testing::read_file(dir_.file("kivota.OLD")), data_file(3));
  EXPECT_EQ(rows_at_last_progress(p.output(), "3"),
            (std::vector<std::string>{"        1 file(s) copied",
                                      std::string(19, ' ') + "working  3", ""}));
}

// The dialogue on the terminal: a function key is the answer "no", shown as
// the glyph of code 0; the progress display writes over the middle of the
// dialogue's last line and leaves the rest of it.
TEST_F(VtermRunTest, DialogueTakesAFunctionKeyAsNo) {
  ProcessSpec s = spec();
  s.env.push_back("KIVOTA=NOWHERE");
  PtyProcess p(s);
  reach_the_create_question(p);
  if (HasFatalFailure()) return;
  p.type("\x1bOP");  // F1
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_FALSE(testing::path_exists(dir_.file("NOWHERE")));
  EXPECT_EQ(data().size(), 3u * 272u);
  EXPECT_EQ(
      rows_at_last_progress(p.output(), "3"),
      (std::vector<std::string>{"NOWHERE does not exist. Create ?", "NOWHERE could NOT bworking  3",
                                "        1 file(s) copied"}));
}

// Alt with a letter, as terminals send it: ESC and the letter, or (xterm's
// default) the letter with its eighth bit set, in UTF-8. Either is the Alt
// key, a key without a character, which the dialogue shows as the glyph of
// code 0; a typed character that code page 437 has is that character.
TEST_F(VtermRunTest, AltKeysAsTerminalsSendThem) {
  const struct Case {
    const char* keys;
    uint8_t shown;
  } cases[] = {{"\x1bx", 0}, {"\xc3\xb8", 0}, {"\xc3\xa4", 0x84}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    fresh_data();
    ProcessSpec s = spec();
    s.env.push_back("KIVOTA=NOWHERE");
    PtyProcess p(s);
    reach_the_create_question(p);
    if (HasFatalFailure()) return;
    p.type(c.keys);
    ASSERT_TRUE(p.wait_for([](const EmulatedScreen& screen) {
      return screen.row_text(10).starts_with("NOWHERE could NOT b");
    })) << p.output();
    EXPECT_EQ(p.screen().cell(9, 33).ch, common::cp437_to_unicode(c.shown));
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_FALSE(testing::path_exists(dir_.file("NOWHERE")));
  }
}

TEST_F(VtermRunTest, KeyTypedBeforeTheIntroductionIsTheAnswer) {
  ProcessSpec s = spec();
  s.typed_ahead = "y";
  PtyProcess p(s);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(data().size(), 3u * 272u);
  EXPECT_NE(p.output().find(kIntroduction[4]), std::string::npos);
  expect_signed_off(p.screen(), dir_.path(), kConverted3);
}

// A refusal on the screen breaks only at blanks, on 40 and on 80 columns:
// the rows above the sign-off, joined, are the sentence, and none is split.
TEST_F(VtermRunTest, ARefusalBreaksOnlyAtBlanks) {
  const std::string sentence =
      "KIVOTA.OLD already holds other data. Move it away and start MIGRA again. Nothing was "
      "changed.";
  for (int columns : {40, 80}) {
    SCOPED_TRACE(columns);
    fresh_data();
    testing::write_file(dir_.file("KIVOTA.OLD"), "older data\r\n");
    ProcessSpec s = spec(columns, 25);
    s.typed_ahead = "y";
    s.args = {"-q"};
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 1);
    const EmulatedScreen& screen = p.screen();
    std::string joined;
    int row = 1;
    for (; row <= screen.rows() && trimmed(screen.row_text(row)) != kSignOff; ++row) {
      const std::string text = trimmed(screen.row_text(row));
      EXPECT_LT(text.size(), static_cast<size_t>(columns)) << text;
      if (!joined.empty()) joined += ' ';
      joined += text;
    }
    EXPECT_EQ(joined, sentence);
    EXPECT_GT(row, 2);  // more than one row on either screen
    EXPECT_EQ(data(), data_file(3));
    std::filesystem::remove(dir_.file("KIVOTA.OLD"));
  }
}

// The rows the introduction fills on a screen `columns` wide: a line longer
// than a row wraps onto the next.
std::vector<std::string> introduction_rows(int columns) {
  std::vector<std::string> rows;
  for (const std::string& line : kIntroduction) {
    size_t at = 0;
    do {
      rows.push_back(line.substr(at, static_cast<size_t>(columns)));
      at += static_cast<size_t>(columns);
    } while (at < line.size());
  }
  return rows;
}

// From 40 columns by 24 rows up, the screen is drawn and the run goes on as
// on 80 by 25: the program writes nothing below row 15 or so, and 80 by 24
// (the size most terminal windows open at) looks exactly as 80 by 25, every
// row below the introduction blank.
TEST_F(VtermRunTest, TerminalsFrom40By24UpShowTheScreenAndConvert) {
  const struct Size { int columns, rows; } sizes[] = {{80, 24}, {40, 24}, {40, 25}, {132, 50}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    fresh_data();
    PtyProcess p(spec(size.columns, size.rows));
    const std::vector<std::string> intro = introduction_rows(size.columns);
    const int below = static_cast<int>(intro.size()) + 1;
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen& s) {
      return at(s, below, 1) &&
             trimmed(s.row_text(below - 2)) == trimmed(intro[static_cast<size_t>(below - 3)]);
    })) << p.output();
    const EmulatedScreen& s = p.screen();
    for (int row = 1; row <= size.rows; ++row) {
      const std::string want = row < below ? trimmed(intro[static_cast<size_t>(row - 1)]) : "";
      EXPECT_EQ(trimmed(s.row_text(row)), want) << row;
    }
    EXPECT_FALSE(s.cursor_visible());
    expect_normal_colours(s);

    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    EXPECT_EQ(testing::read_file(dir_.file("kivota.OLD")), data_file(3));
    EXPECT_NE(p.output().find("working  3 "), std::string::npos);
    expect_signed_off(p.screen(), dir_.path(), kConverted3);
  }
}

// What the terminal passes on of a program's line output: its output
// processing turns each LF into CR LF.
std::string as_the_terminal_sends(const std::string& written) {
  std::string out;
  for (char c : written) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What a run converting the three lines writes as lines, from the
// introduction to the sign-off.
const std::string kConvertingRunLines = testing::kIntroduction + testing::kCopied +
                                        "working  1 working  2 working  3 " + testing::kCompletion +
                                        testing::kSignOff;

// Whether `output`, on a terminal `columns` wide and tall enough to keep it
// all, shows `rows` from its top (without trailing blanks), the cursor in
// column 1 below them and nothing else.
::testing::AssertionResult output_shows(const std::string& output, int columns,
                                        const std::vector<std::string>& rows) {
  EmulatedScreen tall(columns, 200);
  tall.feed(output);
  for (int row = 1; row <= tall.rows(); ++row) {
    const size_t i = static_cast<size_t>(row - 1);
    const std::string want = i < rows.size() ? rows[i] : "";
    if (trimmed(tall.row_text(row)) != want) {
      return ::testing::AssertionFailure()
             << "row " << row << " is \"" << trimmed(tall.row_text(row)) << "\", not \"" << want
             << "\"";
    }
  }
  if (!at(tall, static_cast<int>(rows.size()) + 1, 1)) {
    return ::testing::AssertionFailure()
           << "cursor at " << tall.cursor().row << "," << tall.cursor().column;
  }
  return ::testing::AssertionSuccess();
}

// A terminal of fewer than 40 columns or 24 rows gets what a terminal
// without cursor addressing gets: the texts as lines, not one escape
// sequence, keys read raw (a Y typed without Enter converts). Before them,
// one line on standard error says why, in one row of the terminal, on the
// terminal or wherever standard error goes. On the terminal, each row ends
// at a blank, so that no word is split at its edge, and the progress counts
// in place on one row.
TEST_F(VtermRunTest, TerminalSmallerThan40By24GetsLinesAndConverts) {
  const struct Case {
    int columns, rows;
    bool errors_to_file;
  } cases[] = {{39, 24, false}, {80, 23, false}, {40, 23, true}, {39, 25, true}, {80, 9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.columns << "x" << c.rows << (c.errors_to_file ? ", errors to a file" : ""));
    fresh_data();
    ProcessSpec s = spec(c.columns, c.rows);
    const std::string errors = dir_.file("errors.txt");
    if (c.errors_to_file) {
      s.errors_to = testing::ChildStream::file(errors, O_WRONLY | O_CREAT | O_TRUNC);
    }
    PtyProcess p(s);
    const termios before = p.modes_at_start();
    const std::string line = testing::too_small_line("terminal", c.columns, c.rows);
    EXPECT_LE(line.size(), static_cast<size_t>(c.columns) + 1);  // one row, its line end aside
    const std::string on_terminal = c.errors_to_file ? "" : line;
    const std::vector<std::string> intro =
        testing::broken_at_blanks(on_terminal + testing::kIntroduction, c.columns);
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
      return output_shows(p.output(), c.columns, intro);
    })) << output_shows(p.output(), c.columns, intro).message();
    EXPECT_TRUE(p.settle());
    EXPECT_TRUE(output_shows(p.output(), c.columns, intro));
    EXPECT_FALSE(p.terminal_modes().c_lflag & (ECHO | ICANON | ISIG));

    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    EXPECT_EQ(testing::read_file(dir_.file("kivota.OLD")), data_file(3));
    // The closing line, on standard error, once the terminal is put back.
    const std::string closing = "migra: " + dir_.path() + ": " + kConverted3 + "\n";
    EXPECT_TRUE(output_shows(
        p.output(), c.columns,
        testing::broken_at_blanks(on_terminal + testing::kIntroduction + testing::kCopied +
                                      "working  3 " + testing::kCompletion + testing::kSignOff +
                                      (c.errors_to_file ? "" : closing),
                                  c.columns)));
    EXPECT_NE(p.output().find(as_the_terminal_sends("working  1 \rworking  2 \rworking  3 \r\n")),
              std::string::npos)
        << p.output();
    EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();
    if (c.errors_to_file) {
      EXPECT_EQ(testing::read_file(errors), line + closing);
      std::filesystem::remove(errors);
    }
    const termios after = p.terminal_modes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

// With standard output redirected the terminal's size does not matter: the
// texts go to the file as on any terminal, no line on standard error, and
// nothing is written on a terminal too small to draw on; keys still come
// from the terminal.
TEST_F(VtermRunTest, RedirectedOutputConvertsOnATerminalOfAnySize) {
  const struct Size { int columns, rows; } sizes[] = {{80, 23}, {39, 24}, {80, 9}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    fresh_data();
    ProcessSpec s = spec(size.columns, size.rows);
    const std::string out = dir_.file("out.txt");
    const std::string errors = dir_.file("errors.txt");
    s.output_to = testing::ChildStream::file(out, O_WRONLY | O_CREAT | O_TRUNC);
    s.errors_to = testing::ChildStream::file(errors, O_WRONLY | O_CREAT | O_TRUNC);
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
      return testing::path_exists(out) && testing::read_file(out) == testing::kIntroduction;
    }));
    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    EXPECT_EQ(testing::read_file(out), kConvertingRunLines);
    // No line about the terminal: only the closing line.
    EXPECT_EQ(testing::read_file(errors), "migra: " + dir_.path() + ": " + kConverted3 + "\n");
    EXPECT_EQ(p.output(), "");
    std::filesystem::remove(out);
    std::filesystem::remove(errors);
  }
}

// A terminal that cannot address the cursor (TERM dumb, unset, empty, or
// another type without cursor addressing) gets the screen as lines, exactly
// as redirected output has them: not one escape sequence. Its size does not
// matter. The keys still come from the terminal, in raw mode: a Y typed
// without Enter goes on.
TEST_F(VtermRunTest, TerminalWithoutCursorAddressingGetsLinesAndTakesKeysRaw) {
  const struct Case {
    std::optional<std::string> term;
    int columns, rows;
  } cases[] = {
      {"dumb", 80, 25}, {"", 80, 25}, {std::nullopt, 80, 25}, {"dumb", 80, 9}, {"emacs", 132, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "TERM " << c.term.value_or("unset") << ", " << c.columns << "x" << c.rows);
    fresh_data();
    ProcessSpec s = spec(c.columns, c.rows);
    s.env = {"PATH=/usr/bin:/bin"};
    if (c.term) s.env.push_back("TERM=" + *c.term);
    PtyProcess p(s);
    const termios before = p.modes_at_start();
    const std::string intro = as_the_terminal_sends(testing::kIntroduction);
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) { return p.output() == intro; }))
        << p.output();
    EXPECT_TRUE(p.settle());
    EXPECT_EQ(p.output(), intro);
    const termios running = p.terminal_modes();
    EXPECT_FALSE(running.c_lflag & (ECHO | ICANON | ISIG));

    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    // The closing line comes after the terminal is put back, its line end
    // as the terminal's own output processing gives it.
    EXPECT_EQ(p.output(), as_the_terminal_sends(kConvertingRunLines) + "migra: " + dir_.path() +
                              ": " + kConverted3 + "\r\n");
    EXPECT_EQ(p.output().find('\x1b'), std::string::npos);
    const termios after = p.terminal_modes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
  }
}

// The fatal report on such a terminal is a line of the output as well, and,
// as with redirected output, no key is waited for after it.
TEST_F(VtermRunTest, TerminalWithoutCursorAddressingGetsTheReportAsALine) {
  std::filesystem::remove(dir_.file("KIVOTA.DAT"));
  ProcessSpec s = spec();
  s.env = {"PATH=/usr/bin:/bin", "TERM=dumb"};
  PtyProcess p(s);
  const std::string intro = as_the_terminal_sends(testing::kIntroduction);
  ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) { return p.output() == intro; })) << p.output();
  p.type("y");
  ASSERT_TRUE(p.wait_exit()) << p.output();
  EXPECT_EQ(p.exit_status(), 255);
  EXPECT_EQ(p.output(), as_the_terminal_sends(testing::kIntroduction + testing::kCopyFailed +
                                              testing::report("File not found", "1A3C:0116")) +
                            "migra: " + dir_.path() +
                            ": stopped by error 53 (File not found): there is no KIVOTA.DAT in "
                            "this folder: name the one that holds it (migra DIR)\r\n");
  EXPECT_TRUE(testing::directory_entries(dir_.path()).empty());
}

// Whether the output sets any graphic rendition (ESC [ ... m): colours or
// their reset.
bool has_sgr(const std::string& output) {
  for (size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    size_t end = at + 2;
    while (end < output.size() &&
           ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) {
      ++end;
    }
    if (end < output.size() && output[end] == 'm') return true;
  }
  return false;
}

// NO_COLOR set and not empty: the screen as always, but no colour is set, so
// every cell keeps the terminal's own colours. Set but empty, it asks for
// nothing.
TEST_F(VtermRunTest, NoColorLeavesTheTerminalsOwnColours) {
  const struct Case {
    const char* setting;
    bool colours;
  } cases[] = {{"NO_COLOR=1", false}, {"NO_COLOR=", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    fresh_data();
    ProcessSpec s = spec();
    s.env.push_back(c.setting);
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
    for (int row = 1; row <= 8; ++row) {
      EXPECT_EQ(trimmed(p.screen().row_text(row)), kIntroduction[static_cast<size_t>(row - 1)])
          << row;
    }
    EXPECT_FALSE(p.screen().cursor_visible());
    if (c.colours) {
      expect_normal_colours(p.screen());
    } else {
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
          EXPECT_EQ(p.screen().cell(row, column).fg, testing::kDefaultColour)
              << row << "," << column;
          EXPECT_EQ(p.screen().cell(row, column).bg, testing::kDefaultColour)
              << row << "," << column;
        }
      }
    }
    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    EXPECT_EQ(replay(p.output()).progress.size(), 3u);
    expect_signed_off(p.screen(), dir_.path(), kConverted3);
    EXPECT_EQ(has_sgr(p.output()), c.colours);
  }
}

TEST_F(VtermRunTest, StartOnTheBottomRowScrollsTheTextAreaFirst) {
  ProcessSpec s = spec();
  s.screen_before = "\x1b[23;1Hearlier\x1b[24;1Hprevious line\x1b[25;1Hprompt$ ";
  PtyProcess p(s);
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  p.type("n");
  ASSERT_TRUE(p.wait_exit());

  // Replayed up to the first change of the bottom row (the clearing of the
  // screen): the text area has moved up by one, the bottom row has not.
  EmulatedScreen replayed(80, 25);
  replayed.feed(s.screen_before);
  std::vector<std::string> before;
  for (char byte : p.output()) {
    std::vector<std::string> rows = {replayed.row_text(22), replayed.row_text(23),
                                     replayed.row_text(24), replayed.row_text(25)};
    replayed.feed(std::string_view(&byte, 1));
    if (trimmed(replayed.row_text(25)) != "prompt$") {
      before = rows;
      break;
    }
  }
  ASSERT_EQ(before.size(), 4u) << "the bottom row never changed";
  EXPECT_EQ(trimmed(before[0]), "earlier");
  EXPECT_EQ(trimmed(before[1]), "previous line");
  EXPECT_EQ(trimmed(before[2]), "");
  EXPECT_EQ(trimmed(before[3]), "prompt$");
  expect_signed_off(p.screen(), dir_.path(), kAnsweredNo);
}

TEST_F(VtermRunTest, TerminalIsPutBackAtTheEnd) {
  PtyProcess p(spec());
  const termios before = p.modes_at_start();
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  const termios running = p.terminal_modes();
  EXPECT_FALSE(running.c_lflag & (ECHO | ICANON | ISIG));
  p.type("\r");
  ASSERT_TRUE(p.wait_exit());
  const termios after = p.terminal_modes();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);

  // What a shell prints next behaves as on a fresh terminal: a line end on
  // the bottom row scrolls the whole screen, colours are the default, and a
  // long line wraps.
  EmulatedScreen s(80, 25);
  s.feed(p.output());
  s.feed("\x1b[25;1H\r\n" + std::string(81, 'x'));
  EXPECT_EQ(trimmed(s.row_text(1)), "");  // the sign-off has scrolled away
  EXPECT_EQ(s.row_text(24), std::string(80, 'x'));
  EXPECT_EQ(trimmed(s.row_text(25)), "x");
  EXPECT_EQ(s.cell(25, 1).fg, testing::kDefaultColour);
  EXPECT_EQ(s.cell(25, 1).bg, testing::kDefaultColour);
  EXPECT_TRUE(s.cursor_visible());
}

// A shell on the terminal, its script given, `$0` the built migra; the run
// in the data directory.
ProcessSpec shell_spec(const ProcessSpec& migra, const std::string& script) {
  ProcessSpec s = migra;
  s.program = "/bin/sh";
  s.args = {"-c", script, migra.program};
  return s;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// The one child of a process, as /proc tells it; 0 while there is none.
pid_t only_child_of(pid_t parent) {
  pid_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::read_proc_file(entry.path() / "stat");
    // pid (comm) state ppid ...: the command may hold blanks and brackets.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) found = std::stoi(name);
  }
  return found;
}

// A run in a background process group of its terminal (`timeout` puts it in
// a group of its own; a shell with job control runs a job with `&` in one)
// takes no terminal: it is asked nothing, nothing is written on it but the
// closing line on standard error, its modes stay, the texts go to standard
// output as lines, and the terminal stops nothing. Keys from the terminal
// cannot be read there: the run ends as on input that has run out.
TEST_F(VtermRunTest, RunInABackgroundGroupTakesNoTerminalAndIsNeverStopped) {
  const struct Case {
    const char* script;
    bool converts;
  } cases[] = {
      {"printf y | timeout 20 \"$0\" > out; echo \"end $?\"", true},
      {"set -m; \"$0\" > out & wait $!; echo \"end $?\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fresh_data();
    PtyProcess p(shell_spec(spec(), c.script));
    ASSERT_TRUE(p.wait_exit()) << p.output();
    const std::string outcome = c.converts ? kConverted3 : "left unchanged (no key was read)";
    EXPECT_EQ(p.output(), "migra: " + dir_.path() + ": " + outcome + "\r\nend 0\r\n");
    EXPECT_TRUE(same_modes(p.terminal_modes(), p.modes_at_start()));
    const std::string lines = testing::read_file(dir_.file("out"));
    if (c.converts) {
      EXPECT_EQ(lines, kConvertingRunLines);
      EXPECT_EQ(data().size(), 3u * 272u);
    } else {
      EXPECT_EQ(lines, testing::kIntroduction);
      EXPECT_EQ(data(), data_file(3));
    }
  }
}

// SIGTERM and SIGHUP end a run in a background process group, one started
// there (its keys from a pipe that gives none) as one put there while it
// waited for a key on the terminal (stopped, then resumed by the shell's
// `bg`): the terminal is put back all the same, and the data file stays.
TEST_F(VtermRunTest, TerminationSignalsEndARunInABackgroundGroup) {
  const std::string keys = dir_.file("keys");
  ASSERT_EQ(::mkfifo(keys.c_str(), 0600), 0);
  // Held open for writing, the pipe never ends.
  const testing::Descriptor writer(::open(keys.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(writer.get(), 0);
  for (int sig : {SIGTERM, SIGHUP}) {
    for (bool started_there : {true, false}) {
      SCOPED_TRACE(::testing::Message()
                   << "signal " << sig << (started_there ? ", started" : ", put") << " there");
      fresh_data();
      PtyProcess p(shell_spec(
          spec(), started_there ? "set -m; \"$0\" < keys > out 2>&1 & wait $!; echo \"end $?\""
                                : "set -m; \"$0\"; echo \"stopped $?\"; bg > /dev/null; "
                                  // A job stopped again by the terminal (149,
                                  // 150) is waited for until it ends.
                                  "while :; do wait %1; s=$?; case $s in 149|150) continue;; "
                                  "esac; break; done; echo \"end $s\""));
      pid_t migra = 0;
      ASSERT_TRUE(testing::poll_until([&] { return (migra = only_child_of(p.pid())) != 0; },
                                      std::chrono::seconds(10), std::chrono::milliseconds(5)));
      if (started_there) {
        ASSERT_TRUE(testing::wait_until_in(migra, "pipe_read"));
      } else {
        ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
        ::kill(migra, SIGSTOP);
        ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
          return p.output().find("stopped 147") != std::string::npos;
        })) << p.output();
        // Resumed in the background it waits for a key, or, where it finds
        // input waiting, is stopped by the terminal as it reads it: either
        // way the signals below must end it.
        ASSERT_TRUE(testing::poll_until(
            [&] {
              const std::string wchan =
                  testing::read_proc_file("/proc/" + std::to_string(migra) + "/wchan");
              return wchan.find("poll") != std::string::npos ||
                     wchan.find("signal_stop") != std::string::npos;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(2)));
      }
      // As `timeout` sends it: the signal, then SIGCONT for a stopped run.
      ::kill(migra, sig);
      ::kill(migra, SIGCONT);
      ASSERT_TRUE(p.wait_exit()) << p.output();
      const std::string end = "end " + std::to_string(128 + sig) + "\r\n";
      EXPECT_TRUE(p.output().ends_with(end)) << p.output();
      // Started there, it wrote nothing on the terminal and asked it nothing.
      if (started_there) {
        EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();
      }
      EXPECT_TRUE(same_modes(p.terminal_modes(), p.modes_at_start()));
      EXPECT_EQ(data(), data_file(3));
    }
  }
}

TEST_F(VtermRunTest, RedirectedOutputGoesToTheFileAndKeysStillComeFromTheTerminal) {
  ProcessSpec s = spec();
  const std::string out = dir_.file("out.txt");
  s.output_to = testing::ChildStream::file(out, O_WRONLY | O_CREAT | O_TRUNC);
  PtyProcess p(s);
  // The screen is cleared and nothing is printed on it; the run waits for a
  // key from the terminal.
  ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
    return testing::path_exists(out) &&
           testing::read_file(out).find(kIntroduction[6]) != std::string::npos;
  }));
  p.type("\x1b");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  std::string expected;
  for (const std::string& line : kIntroduction) expected += line + "\r\n";
  EXPECT_EQ(testing::read_file(out), expected + kSignOff + "\r\n");
  // The screen shows the closing line alone, on standard error.
  EXPECT_EQ(trimmed(p.screen().row_text(1)), "migra: " + dir_.path() + ": " + kAnsweredNo);
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(trimmed(p.screen().row_text(row)), "") << row;
  EXPECT_EQ(data(), data_file(3));
}

TEST_F(VtermRunTest, RedirectedInputGivesTheKeyAndTheScreenShowsTheRun) {
  ProcessSpec s = spec();
  testing::write_file(dir_.file("keys.txt"), "Y");
  s.input_from = testing::ChildStream::file(dir_.file("keys.txt"), O_RDONLY);
  PtyProcess p(s);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(data().size(), 3u * 272u);
  EXPECT_EQ(replay(p.output()).progress.size(), 3u);
  expect_signed_off(p.screen(), dir_.path(), kConverted3);
}

const std::string kMissingFile = testing::report_line("File not found", "1A3C:0116");

// Whether every cell of the screen shows the screen's colours: light grey on
// black, or, without colours, the terminal's own.
::testing::AssertionResult in_screen_colours(const EmulatedScreen& s, bool colours, int from_row,
                                             int to_row) {
  const int fg = colours ? 7 : testing::kDefaultColour;
  const int bg = colours ? 0 : testing::kDefaultColour;
  for (int row = from_row; row <= to_row; ++row) {
    for (int column = 1; column <= s.columns(); ++column) {
      const testing::ScreenCell c = s.cell(row, column);
      if (c.bg != bg || (c.ch != U' ' && c.fg != fg)) {
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << column << " in colours " << c.fg << "/" << c.bg;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The interpreter writes on the screen as it is: its rows light grey on
// black, like the program's, or in the terminal's colours without colours;
// and so is the fatal report that follows a copy that found no file, with
// the key wait's text.
TEST_F(VtermRunTest, InterpreterAndTheReportAfterItWriteInTheScreensColours) {
  const struct Case {
    bool colours;
    bool data_file;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.colours ? "colours" : "NO_COLOR")
                                      << (c.data_file ? ", copied" : ", no data file"));
    fresh_data();
    if (!c.data_file) std::filesystem::remove(dir_.file("KIVOTA.DAT"));
    ProcessSpec s = spec();
    if (!c.colours) s.env.push_back("NO_COLOR=1");
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
    p.type("y");
    if (c.data_file) {
      ASSERT_TRUE(p.wait_exit());
      EXPECT_EQ(p.exit_status(), 0);
      // The screen when the first progress number appears: the copy's row
      // and the introduction's above it.
      EmulatedScreen replayed(80, 25);
      bool seen = false;
      for (char byte : p.output()) {
        replayed.feed(std::string_view(&byte, 1));
        if (replayed.cell(10, 29).ch == U'1') {
          seen = true;
          break;
        }
      }
      ASSERT_TRUE(seen) << p.output();
      EXPECT_EQ(trimmed(replayed.row_text(9)), "        1 file(s) copied");
      EXPECT_TRUE(in_screen_colours(replayed, c.colours, 1, 25));
    } else {
      ASSERT_TRUE(p.wait_for([](const EmulatedScreen& screen) {
        for (int row = 1; row <= screen.rows(); ++row) {
          if (trimmed(screen.row_text(row)) == kHitAnyKey) return true;
        }
        return false;
      })) << p.output();
      std::vector<std::string> rows;
      for (int row = 9; row <= 25; ++row) rows.push_back(trimmed(p.screen().row_text(row)));
      EXPECT_EQ(rows[0], "File not found - kivota.dat");
      EXPECT_EQ(rows[1], "        0 file(s) copied");
      EXPECT_NE(std::find(rows.begin(), rows.end(), kMissingFile), rows.end());
      EXPECT_TRUE(in_screen_colours(p.screen(), c.colours, 1, 25));
      for (int i = 0; i < 100 && !p.exited(); ++i) {
        p.type("x");
        p.wait_exit(std::chrono::milliseconds(100));
      }
      ASSERT_TRUE(p.wait_exit());
      EXPECT_EQ(p.exit_status(), 255);
    }
  }
}

// A window resized while the interpreter copies (here before it starts the
// copy, which finds no file) is drawn anew once the interpreter has ended: the
// introduction is back at the top, the fatal report below it, and the rest of
// the larger window blank. One made too small meanwhile gets the lines.
TEST_F(VtermRunTest, ResizeDuringTheInterpretersCopyDrawsTheScreenAgainAfterIt) {
  const struct Size { int columns, rows; } sizes[] = {{100, 30}, {39, 24}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    fresh_data();
    std::filesystem::remove(dir_.file("KIVOTA.DAT"));
    // The interpreter starts its copy once the test says so.
    const std::string go = dir_.file("go");
    const std::string interpreter = dir_.file("interpreter.sh");
    std::filesystem::remove(go);
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    testing::write_file(interpreter, "#!/bin/sh\nread answer < \"" + go + "\"\nexec \"" +
                                         testing::built_program("migra-command") + "\" \"$@\"\n");
    std::filesystem::permissions(interpreter, std::filesystem::perms::owner_all);
    ProcessSpec s = spec();
    s.env.push_back("COMSPEC=" + interpreter);
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
    p.type("y");
    ASSERT_TRUE(p.wait_for([](const EmulatedScreen& screen) { return screen.cursor_visible(); }))
        << p.output();  // stepped aside for the interpreter
    p.resize(size.columns, size.rows);
    {
      const testing::Descriptor writer(::open(go.c_str(), O_WRONLY | O_CLOEXEC));
      ASSERT_GE(writer.get(), 0);
      ASSERT_EQ(::write(writer.get(), "\n", 1), 1);
    }
    const bool lines = size.columns < 40;
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen& screen) {
      for (int row = 1; row <= screen.rows(); ++row) {
        if (trimmed(screen.row_text(row)) == kHitAnyKey) return true;
      }
      return lines && p.exited();
    })) << p.output();
    const EmulatedScreen& shown = p.screen();
    if (!lines) {
      for (int row = 1; row <= 8; ++row) {
        EXPECT_EQ(trimmed(shown.row_text(row)),
                  trimmed(kIntroduction[static_cast<size_t>(row - 1)]))
            << row;
      }
      int report = 9;
      while (report < size.rows && trimmed(shown.row_text(report)) != kMissingFile) {
        EXPECT_EQ(trimmed(shown.row_text(report)), "") << report;
        ++report;
      }
      EXPECT_EQ(trimmed(shown.row_text(report)), kMissingFile) << p.output();
      EXPECT_TRUE(in_screen_colours(shown, true, 1, 25));
      for (int row = 26; row <= size.rows; ++row)
        EXPECT_EQ(trimmed(shown.row_text(row)), "") << row;
      for (int i = 0; i < 100 && !p.exited(); ++i) {
        p.type("x");
        p.wait_exit(std::chrono::milliseconds(100));
      }
    }
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 255);
    if (lines) {
      const std::string told =
          as_the_terminal_sends(testing::too_small_line("terminal", size.columns, size.rows));
      const size_t at = p.output().find(told);
      ASSERT_NE(at, std::string::npos) << p.output();
      // Lines, not one escape sequence, up to the terminal's reset at the end.
      const size_t reset = p.output().find(
          "\x1b"
          "7\x1b[r",
          at);
      ASSERT_NE(reset, std::string::npos);
      EXPECT_EQ(p.output().substr(at, reset - at).find('\x1b'), std::string::npos)
          << p.output().substr(at);
      EXPECT_NE(p.output().find("Enter a Y to continue", at), std::string::npos);
    }
  }
}

// What the screen shows: every cell, and the cursor.
struct Shown {
  int columns = 0, rows = 0;
  std::vector<testing::ScreenCell> cells;
  Position cursor;
  bool cursor_visible = true;

  explicit Shown(const EmulatedScreen& s)
      : columns(s.columns()),
        rows(s.rows()),
        cursor(s.cursor()),
        cursor_visible(s.cursor_visible()) {
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= columns; ++column) cells.push_back(s.cell(row, column));
    }
  }
};

// Whether the screen shows what `drawn` showed at its top left, as far as the
// window reaches, and the rest of the window blank in the screen's
// background; the cursor where it was, hidden.
::testing::AssertionResult shows_as_drawn(const EmulatedScreen& s, const Shown& drawn,
                                          bool colours) {
  const int bg = colours ? 0 : testing::kDefaultColour;
  for (int row = 1; row <= s.rows(); ++row) {
    for (int column = 1; column <= s.columns(); ++column) {
      const testing::ScreenCell c = s.cell(row, column);
      if (row <= drawn.rows && column <= drawn.columns) {
        const testing::ScreenCell& d =
            drawn.cells[static_cast<size_t>((row - 1) * drawn.columns + column - 1)];
        if (c.ch != d.ch || c.fg != d.fg || c.bg != d.bg) {
          return ::testing::AssertionFailure()
                 << "row " << row << ", column " << column << ": U+" << std::hex
                 << static_cast<uint32_t>(c.ch) << std::dec << " in " << c.fg << "/" << c.bg
                 << ", drawn U+" << std::hex << static_cast<uint32_t>(d.ch) << std::dec << " in "
                 << d.fg << "/" << d.bg;
        }
      } else if (c.ch != U' ' || c.bg != bg) {
        return ::testing::AssertionFailure() << "row " << row << ", column " << column
                                             << " outside the screen is not blank in " << bg;
      }
    }
  }
  if (s.cursor().row != drawn.cursor.row || s.cursor().column != drawn.cursor.column) {
    return ::testing::AssertionFailure()
           << "cursor at " << s.cursor().row << "," << s.cursor().column;
  }
  if (s.cursor_visible()) return ::testing::AssertionFailure() << "cursor shown";
  return ::testing::AssertionSuccess();
}

// A window resized during the key wait, larger or smaller (down to 40x25),
// once or several times: each time the screen is drawn anew at the top left
// as it was (clipped to a smaller window), the rest of a larger window blank
// in the screen's background; the run then goes on as ever. The emulator
// keeps or reflows the old cells as its version does; the program's drawing
// does not depend on it.
TEST_F(VtermRunTest, ResizeDuringTheKeyWaitDrawsTheScreenAsItWas) {
  struct Size {
    int columns, rows;
  };
  const struct Case {
    Size start;
    std::vector<Size> sizes;
    bool colours;
  } cases[] = {
      {{80, 25}, {{100, 30}}, true},
      {{80, 25}, {{100, 30}, {80, 25}}, true},
      {{80, 25}, {{60, 25}, {120, 40}, {80, 25}}, true},
      {{100, 30}, {{80, 25}, {40, 26}, {100, 30}}, true},
      {{80, 25}, {{132, 43}, {80, 25}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.start.columns << "x" << c.start.rows << (c.colours ? "" : ", NO_COLOR")
                 << (EmulatedScreen::reflows() ? ", reflowing" : ""));
    fresh_data();
    ProcessSpec s = spec(c.start.columns, c.start.rows);
    if (!c.colours) s.env.push_back("NO_COLOR=1");
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for([](const EmulatedScreen& screen) {
      return trimmed(screen.row_text(8)) == kIntroduction[7] && !screen.cursor_visible() &&
             screen.cursor().row == 9;
    })) << p.output();
    ASSERT_TRUE(p.settle());
    const Shown drawn(p.screen());
    for (const Size& size : c.sizes) {
      SCOPED_TRACE(::testing::Message() << "to " << size.columns << "x" << size.rows);
      const size_t before = p.output().size();
      p.resize(size.columns, size.rows);
      EXPECT_TRUE(p.wait_for([&](const EmulatedScreen& screen) {
        return p.output().size() > before && shows_as_drawn(screen, drawn, c.colours);
      })) << shows_as_drawn(p.screen(), drawn, c.colours).message();
    }
    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    EXPECT_EQ(replay(p.output()).progress.size(), 3u);
    EXPECT_EQ(trimmed(p.screen().row_text(1)), kSignOff);
    EXPECT_TRUE(p.screen().cursor_visible());
  }
}

// Whether the window shows `rows` (compared without trailing blanks) from
// its top, the cursor in column 1 below them, and every cell in the
// terminal's own colours.
::testing::AssertionResult shown_as_lines(const EmulatedScreen& s,
                                          const std::vector<std::string>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (trimmed(s.row_text(row)) != trimmed(rows[i])) {
      return ::testing::AssertionFailure()
             << "row " << row << " is \"" << s.row_text(row) << "\", not \"" << rows[i] << "\"";
    }
  }
  if (!at(s, static_cast<int>(rows.size()) + 1, 1)) {
    return ::testing::AssertionFailure()
           << "cursor at " << s.cursor().row << "," << s.cursor().column;
  }
  for (int row = 1; row <= s.rows(); ++row) {
    for (int column = 1; column <= s.columns(); ++column) {
      const testing::ScreenCell cell = s.cell(row, column);
      if (cell.fg != testing::kDefaultColour || cell.bg != testing::kDefaultColour) {
        return ::testing::AssertionFailure()
               << "cell " << row << "," << column << " in colour " << cell.fg << " on " << cell.bg;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A window made smaller than 40x24 during the key wait gets what such a
// window gets at start: blanked in the terminal's own colours, one line on
// standard error at its top, then the texts as lines broken at blanks,
// beginning with what the screen showed (the introduction), the progress
// counting in place; a Y still converts, and the terminal is put back at the
// end.
TEST_F(VtermRunTest, WindowShrunkBelow40By24DuringTheKeyWaitGoesOverToLines) {
  const struct Size { int columns, rows; } sizes[] = {{80, 23}, {39, 30}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    fresh_data();
    PtyProcess p(spec());
    ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
    const size_t before = p.output().size();
    p.resize(size.columns, size.rows);
    const std::string told =
        common::too_small_line("terminal", common::ScreenSize{size.columns, size.rows});
    ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
      return p.output().find(as_the_terminal_sends(told), before) != std::string::npos;
    })) << p.output().substr(before);
    const std::vector<std::string> rows =
        testing::broken_at_blanks(told + testing::kIntroduction, size.columns);
    EXPECT_LE(told.size(), static_cast<size_t>(size.columns) + 1);  // one row
    EXPECT_TRUE(p.wait_for([&](const EmulatedScreen& s) { return shown_as_lines(s, rows); }))
        << shown_as_lines(p.screen(), rows).message();
    EXPECT_TRUE(p.screen().cursor_visible());
    p.type("y");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 0);
    EXPECT_EQ(data().size(), 3u * 272u);
    const std::string after = p.output().substr(p.output().find(as_the_terminal_sends(told)) +
                                                as_the_terminal_sends(told).size());
    // Lines, not one escape sequence, up to the sign-off.
    const size_t sign_off = after.find(kSignOff);
    ASSERT_NE(sign_off, std::string::npos) << after;
    EXPECT_EQ(after.substr(0, sign_off).find('\x1b'), std::string::npos) << after;
    EXPECT_NE(after.find("1 file(s) copied"), std::string::npos) << after;
    EXPECT_NE(after.find("working  1 \rworking  2 \rworking  3 "), std::string::npos) << after;
    const termios modes = p.terminal_modes();
    EXPECT_EQ(modes.c_lflag, p.modes_at_start().c_lflag);
  }
}

// A window that grows again after it went over to lines is cleared whole
// before the lines go on: no row of the screen it had, nor of the lines
// before, stays among them. While the key is waited for, the question stays
// in view.
TEST_F(VtermRunTest, WindowGrownAgainAfterGoingOverToLinesIsClearedBeforeTheLinesGoOn) {
  PtyProcess p(spec());
  ASSERT_TRUE(p.wait_for(waiting_for_key)) << p.output();
  const size_t before = p.output().size();
  p.resize(39, 24);
  const std::string told = as_the_terminal_sends(testing::too_small_line("terminal", 39, 24));
  ASSERT_TRUE(p.wait_for([&](const EmulatedScreen&) {
    const size_t at = p.output().find(told, before);
    return at != std::string::npos && p.output().find("KIVOTA.OLD", at) != std::string::npos;
  })) << p.output().substr(before);
  p.resize(80, 25);
  EXPECT_TRUE(p.settle());
  bool question_shown = false;
  for (int row = 1; row <= p.screen().rows(); ++row) {
    question_shown |= p.screen().row_text(row).find("Enter a Y to continue") != std::string::npos;
  }
  EXPECT_TRUE(question_shown) << p.output().substr(before);
  p.type("n");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_status(), 0);
  EXPECT_EQ(data(), data_file(3));
  expect_signed_off(p.screen(), dir_.path(), kAnsweredNo);
  for (int row = 1; row <= p.screen().rows(); ++row) {
    for (int column = 1; column <= p.screen().columns(); ++column) {
      const testing::ScreenCell cell = p.screen().cell(row, column);
      EXPECT_EQ(cell.bg, testing::kDefaultColour) << row << "," << column;
    }
  }
}

// The rows that `text` fills when it wraps at the last column, each as wide
// as the screen.
std::vector<std::string> wrapped(const std::string& text, int columns) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < text.size(); at += static_cast<size_t>(columns)) {
    std::string row = text.substr(at, static_cast<size_t>(columns));
    row.resize(static_cast<size_t>(columns), ' ');
    rows.push_back(row);
  }
  return rows;
}

// Whether the cursor stands in column 1 and the rows above it show `rows`,
// the last of them directly above the cursor, as far up as the screen goes.
::testing::AssertionResult shown_above_cursor(const EmulatedScreen& s,
                                              const std::vector<std::string>& rows) {
  if (s.cursor().column != 1) {
    return ::testing::AssertionFailure() << "cursor in column " << s.cursor().column;
  }
  int row = s.cursor().row - 1;
  for (auto it = rows.rbegin(); it != rows.rend() && row >= 1; ++it, --row) {
    if (s.row_text(row) != *it) {
      return ::testing::AssertionFailure()
             << "row " << row << " is \"" << s.row_text(row) << "\", not \"" << *it << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

// The fatal report and the key wait go out past the console: on a screen of
// any width they wrap at the last column onto the next row (from the bottom
// row the screen scrolls as the PC's teletype output does; the screens the
// program runs on are too tall for the report to reach it, and
// StartupOnEmulatorTest shows it in process). Read back row by row, the
// report is whole when its line end has gone out, and the cursor stays below
// the key wait's text once the terminal is put back.
TEST_F(VtermRunTest, FatalReportWrapsAtTheLastColumnOnEveryWidth) {
  struct Size {
    int columns, rows;
  } sizes[] = {{40, 25}, {41, 43}, {80, 25}, {64, 25}, {63, 26}, {132, 50}};
  std::filesystem::remove(dir_.file("KIVOTA.DAT"));
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.columns << "x" << size.rows);
    ProcessSpec s = spec(size.columns, size.rows);
    s.typed_ahead = "y";
    s.args = {"--quiet"};  // the last screen without the closing line
    PtyProcess p(s);
    ASSERT_TRUE(p.wait_for([&p](const EmulatedScreen&) {
      return p.output().find(kHitAnyKey) != std::string::npos;
    })) << p.output();
    // Keys typed during the pause before the wait are discarded: type until
    // one is taken.
    for (int i = 0; i < 100 && !p.exited(); ++i) {
      p.type("x");
      p.wait_exit(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_status(), 255);

    // The screen the moment the report's line end has gone out.
    const std::string& output = p.output();
    const size_t address = output.find(kMissingFile.substr(kMissingFile.size() - 9));
    ASSERT_NE(address, std::string::npos) << output;
    const size_t report_end = output.find('\n', address);
    ASSERT_NE(report_end, std::string::npos);
    EmulatedScreen replayed(size.columns, size.rows);
    replayed.feed(output.substr(0, report_end + 1));
    const std::vector<std::string> report = wrapped(kMissingFile, size.columns);
    EXPECT_GT(replayed.cursor().row, static_cast<int>(report.size()));  // all of it on the screen
    EXPECT_TRUE(shown_above_cursor(replayed, report));

    // At the end: the report, an empty row and the key wait's text, then the
    // cursor, shown again, in column 1 below them.
    std::vector<std::string> rows = report;
    rows.push_back(std::string(static_cast<size_t>(size.columns), ' '));
    for (const std::string& row : wrapped(kHitAnyKey, size.columns)) rows.push_back(row);
    EXPECT_TRUE(shown_above_cursor(p.screen(), rows));
    EXPECT_TRUE(p.screen().cursor_visible());
  }
}

// What the start-up checks are told: the memory request fails.
struct MemoryFails : StartupFacts {
  SystemVersion system_version() override { return {5, 0}; }
  bool stack_placed() override { return true; }
  bool floating_point_started() override { return true; }
  MemoryGrant take_memory() override { return MemoryGrant::kArenaDestroyed; }
  bool room_for_stack() override { return true; }
  bool room_for_text_storage() override { return true; }
};

// Standard output on the terminal that the display draws on: both go to one
// emulator, in the order written.
struct TerminalOutput : testing::MemoryStreams {
  explicit TerminalOutput(std::string& sent) : MemoryStreams(true, true), sent(sent) {}
  void write_output(const uint8_t* buf, size_t n) override {
    sent.append(reinterpret_cast<const char*>(buf), n);
  }
  std::string& sent;
};

// A memory failure found once the display is set up (and has homed the
// cursor with its scroll region): the bare text starts where the shell left
// the cursor, wraps at the last column, and from the bottom row scrolls the
// whole screen.
TEST(StartupOnEmulatorTest, MemoryFailureTextStartsAtTheCursorAndWraps) {
  const struct Case {
    Position start;
    std::vector<std::string> rows;  // rows 1 to 5 at the end
    Position cursor;
  } cases[] = {
      {{3, 9}, {"one", "", "$ migra DOS memory-a", "rena error", ""}, {4, 11}},
      {{5, 9}, {"", "", "", "$ migra DOS memory-a", "rena error"}, {5, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start.row << "," << c.start.column);
    EmulatedScreen screen(20, 5);
    screen.feed("\x1b[1;1Hone\x1b[" + std::to_string(c.start.row) + ";1H$ migra ");
    std::string sent;
    terminal::TerminalDisplay display(-1, 20, 5, c.start, [&sent](int, const void* data, size_t n) {
      sent.append(static_cast<const char*>(data), n);
      return static_cast<ssize_t>(n);
    });
    TerminalOutput out(sent);
    MemoryFails facts;
    EXPECT_EQ(check_memory(facts, out, &display), 0);
    display.restore();
    screen.feed(sent);
    for (int row = 1; row <= 5; ++row) {
      EXPECT_EQ(trimmed(screen.row_text(row)), c.rows[static_cast<size_t>(row - 1)]) << row;
    }
    EXPECT_TRUE(at(screen, c.cursor.row, c.cursor.column));
  }
}

// The console over the terminal display, in process, with the display's
// output going straight into an emulator.
class ConsoleOnEmulator {
 public:
  ConsoleOnEmulator(int columns, int rows, Position start, bool colours = true)
      : screen_(columns, rows),
        display_(
            -1, columns, rows, start,
            [this](int, const void* data, size_t n) {
              sent_.append(static_cast<const char*>(data), n);
              return static_cast<ssize_t>(n);
            },
            colours),
        console_(display_, keyboard_, streams_) {}

  Console& console() { return console_; }
  // Another program's output on the same terminal.
  void other_program_writes(std::string_view bytes) { sent_.append(bytes); }
  // The emulator with everything sent so far.
  const EmulatedScreen& screen() {
    screen_.feed(sent_);
    sent_.clear();
    return screen_;
  }

 private:
  std::string sent_;
  EmulatedScreen screen_;
  terminal::TerminalDisplay display_;
  testing::ScriptedKeyboard keyboard_;
  testing::MemoryStreams streams_{true, true};
  Console console_;
};

// Whether the terminal shows exactly the console's screen model: every
// character as its glyph, in light grey on black, and the cursor at the
// print position (on the last column while it stands after it). Once the
// program has cleared the screen, every blank is black too.
::testing::AssertionResult shows_the_model(Console& console, const EmulatedScreen& s,
                                           bool cleared = true) {
  for (int row = 1; row <= console.rows(); ++row) {
    for (int column = 1; column <= console.columns(); ++column) {
      const uint8_t code = console.char_at(row, column);
      const testing::ScreenCell cell = s.cell(row, column);
      if (cell.ch != common::cp437_to_unicode(code)) {
        return ::testing::AssertionFailure()
               << "row " << row << ", column " << column << ": code " << int{code} << " shown as U+"
               << std::hex << static_cast<uint32_t>(cell.ch);
      }
      if ((cell.ch != U' ' && cell.fg != 7) || ((cell.ch != U' ' || cleared) && cell.bg != 0)) {
        return ::testing::AssertionFailure() << "row " << row << ", column " << column
                                             << " in colours " << cell.fg << "/" << cell.bg;
      }
    }
  }
  const Position p = console.position();
  const Position shown{p.row, std::min(p.column, console.columns())};
  if (s.cursor().row != shown.row || s.cursor().column != shown.column) {
    return ::testing::AssertionFailure()
           << "cursor at " << s.cursor().row << "," << s.cursor().column << ", print position "
           << p.row << "," << p.column;
  }
  return ::testing::AssertionSuccess();
}

// Six rows: the eight lines of the introduction scroll rows 1 to 5, and row
// 6 stays out of it.
TEST(ConsoleOnEmulatorTest, TextAreaScrollsAndTheBottomRowStays) {
  ConsoleOnEmulator t(80, 6, {1, 1});
  Console& console = t.console();
  console.clear_screen();
  for (const std::string& line : kIntroduction) console.print_line(Text(line));
  const EmulatedScreen& s = t.screen();
  const std::vector<std::string> expected = {kIntroduction[4], "", kIntroduction[6], "", "", ""};
  for (int row = 1; row <= 6; ++row) {
    EXPECT_EQ(trimmed(s.row_text(row)), expected[static_cast<size_t>(row - 1)]) << row;
  }
  EXPECT_TRUE(at(s, 5, 1));
  expect_normal_colours(s);
  EXPECT_TRUE(shows_the_model(console, s));
}

// The interpreter's output, written while the program steps aside, scrolls
// the whole screen from the bottom row: the rows that come in are in the
// screen's colours as its text is, and so is the rest of the run.
TEST(ConsoleOnEmulatorTest, OtherProgramsScrollingKeepsTheScreensColours) {
  for (const bool colours : {true, false}) {
    SCOPED_TRACE(colours ? "colours" : "NO_COLOR");
    ConsoleOnEmulator t(80, 25, {1, 1}, colours);
    Console& console = t.console();
    console.clear_screen();
    for (int i = 0; i < 22; ++i) console.print_line(Text("line " + std::to_string(i)));
    console.step_aside();
    t.other_program_writes("        1 file(s) copied\r\nmore\r\nand more\r\nto the end\r\n");
    console.take_back();
    console.print_text(Text("working "));
    const EmulatedScreen& s = t.screen();
    EXPECT_EQ(trimmed(s.row_text(1)), "line 2");  // scrolled by two
    EXPECT_EQ(trimmed(s.row_text(24)), "to the end");
    EXPECT_TRUE(in_screen_colours(s, colours, 1, 25));
  }
}

// Random operations of every kind, with texts of every code (control codes
// and bytes of UTF-8 lead values included), on screens of several shapes:
// after each one the terminal shows what the console holds.
TEST(ConsoleOnEmulatorTest, TerminalShowsTheConsoleModelAfterEveryOperation) {
  struct Shape {
    int columns, rows;
    Position start;
  } shapes[] = {{80, 25, {1, 1}}, {80, 25, {25, 40}}, {40, 25, {12, 40}},
                {80, 6, {3, 3}},  {17, 3, {2, 17}},   {80, 2, {1, 1}}};
  uint32_t seed = 20240601;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message() << shape.columns << "x" << shape.rows);
    ConsoleOnEmulator t(shape.columns, shape.rows, shape.start);
    Console& console = t.console();
    ASSERT_TRUE(shows_the_model(console, t.screen(), false));
    console.clear_screen();
    ASSERT_TRUE(shows_the_model(console, t.screen()));
    for (int step = 0; step < 300; ++step) {
      SCOPED_TRACE(step);
      std::string text;
      const uint32_t length = next(4) == 0 ? next(300) : next(30);
      for (uint32_t i = 0; i < length; ++i) {
        // Mostly printable, with every other code now and then.
        text += static_cast<char>(next(4) == 0 ? next(256) : 32 + next(95));
      }
      switch (next(10)) {
        case 0:
        case 1:
        case 2:
          console.print_text(Text(text));
          break;
        case 3:
        case 4:
          console.print_line(Text(text));
          break;
        case 5:
          console.print_number(static_cast<int16_t>(next(65536) - 32768));
          break;
        case 6:
        case 7:
        case 8:
          console.set_cursor(static_cast<int16_t>(1 + next(static_cast<uint32_t>(shape.rows))),
                             static_cast<int16_t>(1 + next(static_cast<uint32_t>(shape.columns))));
          break;
        default:
          if (next(4) == 0) console.clear_screen();
          break;
      }
      ASSERT_TRUE(shows_the_model(console, t.screen()));
    }
  }
}

}  // namespace
}  // namespace migra
