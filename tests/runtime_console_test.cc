#include "runtime/console.h"

#include <gtest/gtest.h>

#include "platform/common/pc_keys.h"
#include "runtime/errors.h"
#include "tests/support/fake_console.h"

namespace migra {
namespace {

using testing::MemoryStreams;
using testing::RecordingDisplay;
using testing::ScriptedKeyboard;

class ConsoleTest : public ::testing::Test {
 protected:
  std::string row_text(int row) const {
    std::string s;
    for (int c = 1; c <= console.columns(); ++c) s += static_cast<char>(console.char_at(row, c));
    return s;
  }
  static std::string padded(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  MemoryStreams streams{true, true};
  Console console{display, keyboard, streams};
};

TEST_F(ConsoleTest, LinesFillRowsAndLeaveThePositionBelow) {
  console.clear_screen();
  for (int i = 1; i <= 8; ++i) console.print_line(Text(std::string(static_cast<size_t>(i), 'a')));
  EXPECT_EQ(console.position().row, 9);
  EXPECT_EQ(console.position().column, 1);
  EXPECT_EQ(row_text(3), padded("aaa"));
  // A text of exactly one row's width makes no empty row after it.
  console.print_line(Text(std::string(80, 'w')));
  EXPECT_EQ(console.position().row, 10);
  EXPECT_EQ(console.position().column, 1);
}

TEST_F(ConsoleTest, FitRuleMovesAnItemThatDoesNotFit) {
  struct Case {
    int column;
    size_t length;
    bool moves;
  } cases[] = {{61, 25, true}, {61, 20, false}, {1, 100, false},
               {2, 0, false},  {80, 1, false},  {80, 2, true}};
  for (const Case& c : cases) {
    console.clear_screen();
    console.set_cursor(5, static_cast<int16_t>(c.column));
    console.print_text(Text(std::string(c.length, 'x')));
    const int start_row = c.moves ? 6 : 5;
    const int start_column = c.moves ? 1 : c.column;
    if (c.length > 0) {
      EXPECT_EQ(console.char_at(start_row, start_column), 'x') << c.column << "/" << c.length;
    }
    EXPECT_EQ(console.char_at(5, c.column), c.moves || c.length == 0 ? ' ' : 'x');
  }
}

TEST_F(ConsoleTest, NumberFormatAndPlacement) {
  EXPECT_EQ(format_number(7), " 7 ");
  EXPECT_EQ(format_number(0), " 0 ");
  EXPECT_EQ(format_number(-32768), "-32768 ");
  EXPECT_EQ(format_number(501), " 501 ");

  console.set_cursor(10, 28);
  console.print_number(7);
  EXPECT_EQ(console.position().column, 31);
  EXPECT_EQ(console.char_at(10, 29), '7');
  console.set_cursor(12, 78);
  console.print_number(10);  // 4 characters, 3 columns left: next row
  EXPECT_EQ(console.position().row, 13);
  EXPECT_EQ(console.char_at(13, 2), '1');
}

TEST_F(ConsoleTest, ProgressOverwritesInPlaceAndKeepsTheRestOfTheRow) {
  console.set_cursor(10, 1);
  console.print_text(Text(std::string(79, '#')));
  for (int16_t n : {1, 2, 3}) {
    console.set_cursor(10, 20);
    console.print_text("working ");
    console.print_number(n);
  }
  EXPECT_EQ(row_text(10), std::string(19, '#') + "working  3 " + std::string(49, '#') + " ");
  EXPECT_EQ(console.position().row, 10);
  EXPECT_EQ(console.position().column, 31);
}

TEST_F(ConsoleTest, LineEndScrollsTheTextAreaOnly) {
  console.set_cursor(25, 1);
  console.print_text("bottom");
  console.set_cursor(1, 1);
  console.print_text("top");
  console.set_cursor(24, 1);
  console.print_line("last text row");
  EXPECT_EQ(display.scrolls, 1);
  EXPECT_EQ(console.position().row, 24);
  EXPECT_EQ(row_text(23), padded("last text row"));
  EXPECT_EQ(row_text(24), padded(""));
  EXPECT_EQ(row_text(25), padded("bottom"));
  EXPECT_NE(row_text(1), padded("top"));
  // A line end on the bottom row scrolls too and moves up to row 24.
  console.set_cursor(25, 7);
  console.print_line("");
  EXPECT_EQ(console.position().row, 24);
  EXPECT_EQ(row_text(25), padded("bottom"));
}

TEST_F(ConsoleTest, SetCursorRanges) {
  struct Case {
    int16_t row, column;
    bool ok;
  } cases[] = {{25, 1, true}, {26, 1, false},  {0, 5, false}, {10, 81, false},
               {1, 80, true}, {256, 1, false}, {-1, 1, false}};
  for (const Case& c : cases) {
    console.set_cursor(3, 3);
    int error = 0;
    try {
      console.set_cursor(c.row, c.column);
    } catch (const RuntimeError& e) {
      error = e.number();
    }
    EXPECT_EQ(error, c.ok ? 0 : err::kIllegalFunctionCall) << c.row << "," << c.column;
    if (!c.ok) {
      EXPECT_EQ(console.position().column, 3);
    }
  }
}

TEST_F(ConsoleTest, PrintableRunIsOneWrite) {
  console.set_cursor(4, 10);
  display.runs.clear();
  console.print_text("hello world");
  ASSERT_EQ(display.runs.size(), 1u);
  EXPECT_EQ(display.runs[0].row, 4);
  EXPECT_EQ(display.runs[0].column, 10);
  EXPECT_EQ(display.runs[0].chars, "hello world");
}

TEST_F(ConsoleTest, ControlCodes) {
  console.clear_screen();
  console.print_text("a\tb");
  EXPECT_EQ(console.char_at(1, 9), 'b');
  console.print_text(Text("\x07"));
  EXPECT_EQ(display.bells, 1);
  console.print_text(Text("\x0b"));
  EXPECT_EQ(console.position().row, 1);
  EXPECT_EQ(console.position().column, 1);
  console.print_text(Text("\x1b\x08"));  // escape and backspace are glyphs
  EXPECT_EQ(console.char_at(1, 1), 0x1b);
  EXPECT_EQ(console.char_at(1, 2), 0x08);
  console.set_cursor(5, 80);
  console.print_text(Text("\x1c"));  // right from the last column: next row
  EXPECT_EQ(console.position().row, 6);
  EXPECT_EQ(console.position().column, 1);
  console.print_text(Text("\x1d"));  // left from column 1: last column above
  EXPECT_EQ(console.position().row, 5);
  EXPECT_EQ(console.position().column, 80);
  console.set_cursor(25, 5);
  console.print_text(Text("\x1e\x1f"));  // no moves on the bottom row
  EXPECT_EQ(console.position().row, 25);
}

TEST_F(ConsoleTest, CursorControlCodesMoveWithinTheirLimitsAndNeverScroll) {
  struct Case {
    int row, column;
    char code;
    int to_row, to_column;
  } cases[] = {
      {5, 10, 28, 5, 11}, {5, 80, 28, 6, 1},    {24, 80, 28, 24, 80}, {25, 80, 28, 25, 80},
      {25, 3, 28, 25, 4}, {5, 10, 29, 5, 9},    {5, 1, 29, 4, 80},    {1, 1, 29, 1, 1},
      {25, 1, 29, 25, 1}, {5, 10, 30, 4, 10},   {1, 10, 30, 1, 10},   {25, 10, 30, 25, 10},
      {5, 10, 31, 6, 10}, {24, 10, 31, 24, 10}, {25, 10, 31, 25, 10}, {7, 7, 11, 1, 1},
      {3, 80, 9, 3, 81},  {3, 9, 9, 3, 17},     {3, 12, 9, 3, 17},
  };
  console.clear_screen();
  console.print_text("keep");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.row << "," << c.column << " code " << int{c.code});
    console.set_cursor(static_cast<int16_t>(c.row), static_cast<int16_t>(c.column));
    console.print_text(Text(std::string(1, c.code)));
    EXPECT_EQ(console.position().row, c.to_row);
    EXPECT_EQ(console.position().column, c.to_column);
  }
  EXPECT_EQ(display.scrolls, 0);
  EXPECT_EQ(row_text(1), padded("keep"));  // code 11 clears nothing

  console.print_text(
      Text("ab\x0c"
           "c"));  // code 12 clears the screen
  EXPECT_EQ(display.clears, 2);
  EXPECT_EQ(row_text(1), padded("c"));
  EXPECT_EQ(row_text(3), padded(""));
}

TEST_F(ConsoleTest, KeysReadThenPrinted) {
  struct Case {
    Key key;
    uint8_t code;   // what read_keys gives
    int rows_down;  // where print_line of it leaves the position
    uint8_t shown;  // the cell at the start
  } cases[] = {
      {Key{13, 0x1c}, 13, 2, ' '},           // two line ends: one empty row
      {Key{27, 0x01}, 27, 1, 27},            // Escape is shown as its glyph
      {Key{0, common::scan::kUp}, 0, 1, 0},  // an arrow gives code 0, shown as a glyph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.code});
    console.clear_screen();
    console.set_cursor(5, 1);
    keyboard.keys = {c.key, Key{'z', 0}};
    const Text got = console.read_keys(1);
    ASSERT_EQ(got.bytes(), std::string(1, static_cast<char>(c.code)));
    console.print_line(got);
    EXPECT_EQ(console.position().row, 5 + c.rows_down);
    EXPECT_EQ(console.position().column, 1);
    EXPECT_EQ(console.char_at(5, 1), c.shown);
    // The scan code of an extended key is not given later.
    EXPECT_EQ(console.read_keys(1).bytes(), "z");
  }
}

TEST_F(ConsoleTest, WrapsAtTheLastColumnOnlyWhenAnotherCharacterComes) {
  console.set_cursor(3, 1);
  console.print_text(Text(std::string(80, 'x')));
  EXPECT_EQ(console.position().row, 3);
  EXPECT_EQ(console.position().column, 81);
  console.print_text(Text("y"));  // fits rule: col 81 leaves no room, line end first
  EXPECT_EQ(console.char_at(4, 1), 'y');
  console.set_cursor(6, 1);
  console.print_text(Text(std::string(85, 'z')));  // longer than a row from column 1 wraps
  EXPECT_EQ(console.char_at(7, 5), 'z');
  EXPECT_EQ(console.position().column, 6);
}

TEST_F(ConsoleTest, KeysAsOneOrTwoCharacters) {
  // y and Ctrl-C come with their keys' scan codes (Y, C), as the BIOS gives them.
  keyboard.keys = {Key{'y', 0x15}, Key{0, common::scan::kF1}, kCtrlBreak, Key{kCtrlC, 0x2e}};
  EXPECT_EQ(console.poll_key().bytes(), "y");
  EXPECT_EQ(console.poll_key().bytes(), std::string("\0\x3b", 2));
  EXPECT_EQ(console.poll_key().bytes(), std::string("\0\0", 2));
  EXPECT_EQ(console.poll_key().bytes(), "\x03");
  EXPECT_EQ(console.poll_key().bytes(), "");
  keyboard.keys = {Key{0, common::scan::kUp}, Key{kEnter, 0}};
  EXPECT_EQ(console.read_keys(2).bytes(), std::string("\0\r", 2));
  EXPECT_EQ(console.read_keys(0).bytes(), "");
  EXPECT_THROW(console.read_keys(-1), RuntimeError);
}

// A window that becomes too small goes over to lines: what the screen shows
// down to the print position goes out again as lines (rows without their
// trailing blanks, the print position's row up to it), and the text after it
// follows on as lines, the fit rule counting from the print position.
TEST_F(ConsoleTest, WindowTooSmallWritesTheScreenAgainAsLines) {
  struct Case {
    const char* question;  // printed after the rows, before the key wait
    const char* then;      // printed after the switch
    std::string want;      // all of standard output
  } cases[] = {
      {"", "next", "  one\r\n\r\nthree\r\nnext"},
      {"K:\\DATA does not exist. Create ? ", "Y",
       "  one\r\n\r\nthree\r\nK:\\DATA does not exist. Create ? Y"},
      {"K:\\DATA does not exist. Create ? ", "an answer longer than the 47 columns that remain",
       "  one\r\n\r\nthree\r\nK:\\DATA does not exist. Create ? \r\n"
       "an answer longer than the 47 columns that remain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    RecordingDisplay display;
    ScriptedKeyboard keyboard;
    MemoryStreams streams{true, true};
    Console console{display, keyboard, streams};
    console.clear_screen();
    console.print_line("  one   ");
    console.print_line("");
    console.print_line("three");
    // Text below the print position is not part of what has been said.
    console.set_cursor(20, 1);
    console.print_text("working  1 ");
    console.set_cursor(4, 1);
    console.print_text(Text(std::string(c.question)));
    EXPECT_TRUE(streams.output.empty());

    display.window_change = WindowChange::kTooSmall;
    keyboard.keys.push_back(Key{'y', 0});
    EXPECT_EQ(console.poll_key().bytes(), "y");
    EXPECT_EQ(display.told_too_small, std::vector<bool>{true});
    const size_t runs = display.runs.size();
    console.print_text(Text(std::string(c.then)));
    EXPECT_EQ(streams.output, c.want);
    EXPECT_EQ(display.runs.size(), runs);  // nothing more on the screen
  }
}

TEST(RedirectedConsoleTest, OutputGoesToStandardOutputWithCrLf) {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  MemoryStreams streams(false, false, "yN");
  Console console(display, keyboard, streams);
  console.clear_screen();
  console.print_line("one");
  console.print_text(Text("a\nb\rc"));
  console.set_cursor(10, 20);  // acts on the screen only
  console.print_text("working ");
  console.print_number(1);
  console.print_line("");
  EXPECT_EQ(streams.output, "one\r\na\r\nb\r\ncworking  1 \r\n");
  EXPECT_TRUE(display.runs.empty());
  EXPECT_EQ(display.clears, 1);

  EXPECT_EQ(console.poll_key().bytes(), "y");
  EXPECT_EQ(console.read_keys(1).bytes(), "N");
  try {
    console.read_keys(1);
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.number(), err::kInputPastEndOfFile);
  }
  EXPECT_THROW(console.poll_key(), ProgramEnd);
}

TEST(RedirectedConsoleTest, FitRuleCountsColumnsWithoutWrapping) {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  MemoryStreams streams(true, false);
  Console console(display, keyboard, streams);
  console.print_text(Text(std::string(75, 'a')));
  console.print_text("123456");                     // 6 > 5 columns left: a line end first
  console.print_text(Text(std::string(100, 'b')));  // not moved, not wrapped
  console.print_text(Text("\t"));
  console.print_text("z");
  EXPECT_EQ(streams.output,
            std::string(75, 'a') + "\r\n123456\r\n" + std::string(100, 'b') + "\r\n\tz");
}

TEST(ConsoleStartTest, StartsAtTheCursorAndScrollsFromTheBottomRow) {
  RecordingDisplay display(80, 25, Position{25, 12});
  ScriptedKeyboard keyboard;
  MemoryStreams streams(true, true);
  Console console(display, keyboard, streams);
  EXPECT_EQ(display.scrolls, 1);
  EXPECT_EQ(console.position().row, 24);
  EXPECT_EQ(console.position().column, 1);

  RecordingDisplay display2(80, 25, Position{7, 12});
  Console console2(display2, keyboard, streams);
  EXPECT_EQ(display2.scrolls, 0);
  EXPECT_EQ(console2.position().row, 7);
  EXPECT_EQ(console2.position().column, 12);
}

}  // namespace
}  // namespace migra
