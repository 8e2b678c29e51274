// When the end of migra.exe holds its last screen (only in a console window
// of its own, with both handles on it, and after the key wait that follows a
// fatal report only to show the closing line), and the lines it shows below
// the program's last row: the closing line wrapped at blanks, then how to
// close the window, moving the screen up only where they do not fit below.
#include "platform/windows/console/last_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace migra::windows {
namespace {

TEST(LastScreenTest, HeldOnlyInAConsoleOfItsOwn) {
  struct Case {
    DWORD processes;
    bool input_console, output_console, ended_in_key_wait, closing_line;
    bool held;
  } cases[] = {
      {1, true, true, false, true, true},     // double-clicked
      {1, true, true, false, false, true},    // the usage, or -q: the prompt alone
      {2, true, true, false, true, false},    // started from cmd.exe
      {3, true, true, false, true, false},    // cmd.exe under Wine, with its console host
      {0, false, false, false, true, false},  // no console at all
      {1, false, true, false, true, false},   // keys from a file
      {1, true, false, false, true, false},   // output to a file
      // After the fatal report's own key wait: held again for the advice of
      // the closing line, but not for nothing new.
      {1, true, true, true, true, true},
      {1, true, true, true, false, false},
      {2, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.processes << c.input_console << c.output_console
                                      << c.ended_in_key_wait << c.closing_line);
    EXPECT_EQ(holds_last_screen(c.processes, c.input_console, c.output_console, c.ended_in_key_wait,
                                c.closing_line),
              c.held);
  }
}

TEST(LastScreenTest, ClosingLineWrappedAtBlanks) {
  const std::wstring prompt = kHeldPrompt;
  struct Case {
    std::string closing;
    int width;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"migra: C:\\DATA: converted 24 lines; the old data is in kivota.OLD\n",
       80,
       {L"migra: C:\\DATA: converted 24 lines; the old data is in kivota.OLD", prompt}},
      // Broken at the last blank that fits; the blank is dropped.
      {"migra: C:\\DATA: converted 24 lines; the old data is in kivota.OLD\n",
       40,
       {L"migra: C:\\DATA: converted 24 lines; the", L"old data is in kivota.OLD",
        L"Press any key to close this window."}},
      // A row exactly as wide as the window; blanks inside a name are kept
      // where no row ends.
      {"ab  cd efgh",
       5,
       {L"ab ", L"cd", L"efgh", L"Press", L"any", L"key", L"to", L"close", L"this", L"windo",
        L"w."}},
      {"abcd efgh",
       4,
       {L"abcd", L"efgh", L"Pres", L"s", L"any", L"key", L"to", L"clos", L"e", L"this", L"wind",
        L"ow."}},
      // A name longer than a row is cut where the row ends.
      {"migra: C:\\A_VERY_LONG_FOLDER: done",
       12,
       {L"migra:", L"C:\\A_VERY_LO", L"NG_FOLDER:", L"done", L"Press any", L"key to close",
        L"this window."}},
      // Names in UTF-8 are counted in characters.
      {"migra: C:\\Dokumente\xC3\xA4\xC3\xB6: ok",
       21,
       {L"migra:", L"C:\\Dokumente\u00E4\u00F6: ok", L"Press any key to", L"close this window."}},
      // No closing line (the usage, -q): the prompt alone.
      {"", 80, {prompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing + " in " + std::to_string(c.width));
    EXPECT_EQ(held_lines(c.closing, c.width), c.lines);
  }
  EXPECT_TRUE(wrap_at_blanks(L"", 10).empty());
  EXPECT_EQ(wrap_at_blanks(L"ab", 0), (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(LastScreenTest, PlacedBelowTheLastRowWithoutCoveringIt) {
  struct Case {
    int last_used;
    size_t lines;
    int rows;
    int scroll, first_row;
    size_t left_out;
  } cases[] = {
      {1, 2, 25, 0, 3, 0},     // the sign-off on row 1: a blank row, then the lines
      {0, 2, 25, 0, 1, 0},     // a blank window: from its top
      {22, 2, 25, 0, 24, 0},   // just fits
      {23, 2, 25, 1, 24, 0},   // one row short: the screen moves up one row
      {25, 3, 25, 4, 23, 0},   // the last row used: up by the blank row and the lines
      {10, 30, 25, 11, 1, 5},  // more lines than the window: the first are left out
      {3, 4, 4, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.last_used << " " << c.lines << " " << c.rows);
    const HeldPlace place = place_held_lines(c.last_used, c.lines, c.rows);
    EXPECT_EQ(place.scroll, c.scroll);
    EXPECT_EQ(place.first_row, c.first_row);
    EXPECT_EQ(place.left_out, c.left_out);
  }
}

}  // namespace
}  // namespace migra::windows
