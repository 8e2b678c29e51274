// The smallest screen the program draws on, and what a smaller one is told.
#pragma once

#include <string>
#include <string_view>

namespace migra::common {

// A screen's size in character cells, as the terminal or the console window
// tells it.
struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

// The program's screens are 40 or 80 columns by 25, 43 or 50 rows: its texts
// and the progress display on row 10 are laid out for them.
inline constexpr int kMinimumColumns = 40;
inline constexpr int kMinimumRows = 25;
// The program writes nothing below row 15 or so: a terminal of 24 rows, the
// size most terminal windows open at, gets the screen with the rows it has.
inline constexpr int kMinimumTerminalRows = 24;

// Whether a screen of this size is too small to draw on.
inline bool screen_too_small(int columns, int rows, int minimum_rows = kMinimumRows) {
  return columns < kMinimumColumns || rows < minimum_rows;
}

// The line, ended by "\n", that tells why the texts come as lines on a
// screen too small to draw on. `screen` names it: "terminal", "window".
// It fits in the screen's one row: in a narrow one it is said in fewer
// words, and broken at blanks only where even those do not fit.
std::string too_small_line(std::string_view screen, ScreenSize size);

}  // namespace migra::common
