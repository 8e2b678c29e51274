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
// The exit status of a run refused before anything was drawn or changed.
inline constexpr int kScreenTooSmallStatus = 1;

// Whether a screen of this size is too small to draw on.
inline bool screen_too_small(int columns, int rows) {
  return columns < kMinimumColumns || rows < kMinimumRows;
}

// The one plain line that refuses a screen too small, without its line end.
// `screen` names it: "terminal", "console window".
std::string screen_too_small_message(std::string_view screen, int columns, int rows);

}  // namespace migra::common
