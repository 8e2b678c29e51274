#include "platform/windows/console/console_display.h"

#include <algorithm>
#include <vector>

#include "platform/common/cp437.h"
#include "platform/common/screen_size.h"
#include "platform/windows/console/console_devices.h"

namespace migra::windows {

ConsoleDisplay::ConsoleDisplay(std::shared_ptr<ConsoleSession> session, bool keep_attribute)
    : session_(std::move(session)), keep_attribute_(keep_attribute) {
  // Without the events the screen is not drawn anew on a resize; the run
  // goes on.
  session_->watch_resizes();
}

CHAR_INFO ConsoleDisplay::glyph(uint8_t code, uint8_t attribute) const {
  CHAR_INFO cell;
  cell.Char.UnicodeChar = static_cast<WCHAR>(common::cp437_to_unicode(code));
  cell.Attributes = keep_attribute_ ? session_->attribute_at_start() : attribute;
  return cell;
}

void ConsoleDisplay::write_run(int row, int column, const uint8_t* chars, size_t n,
                               uint8_t attribute) {
  if (n == 0 || lines_) return;
  std::vector<CHAR_INFO> cells(n);
  for (size_t i = 0; i < n; ++i) cells[i] = glyph(chars[i], attribute);
  const COORD first = session_->cell(row, column);
  SMALL_RECT area{first.X, first.Y, static_cast<SHORT>(first.X + n - 1), first.Y};
  WriteConsoleOutputW(session_->output(), cells.data(), COORD{static_cast<SHORT>(n), 1},
                      COORD{0, 0}, &area);
}

void ConsoleDisplay::scroll_text_area() {
  if (lines_) return;
  const int last = rows() - 1;  // the text area's last row
  const COORD top_left = session_->cell(1, 1);
  const COORD bottom_right = session_->cell(last, columns());
  if (last < 2) {
    const std::vector<uint8_t> blanks(static_cast<size_t>(columns()), ' ');
    write_run(1, 1, blanks.data(), blanks.size(), kNormalAttribute);
    return;
  }
  // Rows 2 to R-1 move up to row 1 (a destination above the window is not
  // taken everywhere); the row they leave is filled with blanks.
  const SMALL_RECT moved{top_left.X, static_cast<SHORT>(top_left.Y + 1), bottom_right.X,
                         bottom_right.Y};
  const SMALL_RECT clip{top_left.X, top_left.Y, bottom_right.X, bottom_right.Y};
  const CHAR_INFO fill = glyph(' ', kNormalAttribute);
  ScrollConsoleScreenBufferW(session_->output(), &moved, &clip, top_left, &fill);
}

void ConsoleDisplay::clear() {
  if (lines_) return;
  const std::vector<CHAR_INFO> cells(static_cast<size_t>(columns() * rows()),
                                     glyph(' ', kNormalAttribute));
  const COORD first = session_->cell(1, 1);
  const COORD last = session_->cell(rows(), columns());
  SMALL_RECT area{first.X, first.Y, last.X, last.Y};
  WriteConsoleOutputW(session_->output(), cells.data(),
                      COORD{static_cast<SHORT>(columns()), static_cast<SHORT>(rows())}, COORD{0, 0},
                      &area);
}

void ConsoleDisplay::move_cursor(Position p) {
  if (lines_) return;
  // Column C+1 (after the last column) shows in the last column.
  SetConsoleCursorPosition(session_->output(),
                           session_->cell(p.row, std::min(p.column, columns())));
}

void ConsoleDisplay::bell() {
  DWORD put = 0;
  WriteConsoleW(session_->output(), L"\a", 1, &put, nullptr);
}

void ConsoleDisplay::step_aside() { session_->step_aside(); }

ScreenAfterChild ConsoleDisplay::take_back() {
  const ConsoleSession::Return back = session_->take_back();
  ScreenAfterChild after;
  after.size_changed = back.size_changed;
  after.cursor = back.cursor;
  return after;
}

void ConsoleDisplay::restore() { session_->restore(); }

WindowChange ConsoleDisplay::take_window_change() {
  if (lines_ || !session_->take_resize()) return WindowChange::kNone;
  // A window the console does not measure stays where it was; it is drawn
  // anew all the same.
  if (session_->measure_window() &&
      common::screen_too_small(session_->window_columns(), session_->window_rows())) {
    return WindowChange::kTooSmall;
  }
  return WindowChange::kResized;
}

void ConsoleDisplay::repaint(const Cell* cells, Position cursor) {
  if (lines_) return;
  // Every cell of the screen and of a larger window, in one write at the
  // window's top left: the rest of the window blank in the screen's
  // background. What the buffer does not hold is clipped.
  const int width = std::max(columns(), session_->window_columns());
  const int height = std::max(rows(), session_->window_rows());
  std::vector<CHAR_INFO> area(static_cast<size_t>(width * height), glyph(' ', kNormalAttribute));
  for (int row = 0; row < rows(); ++row) {
    for (int column = 0; column < columns(); ++column) {
      const Cell& cell = cells[static_cast<ptrdiff_t>(row * columns() + column)];
      area[static_cast<size_t>(row * width + column)] = glyph(cell.ch, cell.attr);
    }
  }
  const COORD first = session_->cell(1, 1);
  SMALL_RECT rect{first.X, first.Y, static_cast<SHORT>(first.X + width - 1),
                  static_cast<SHORT>(first.Y + height - 1)};
  WriteConsoleOutputW(session_->output(), area.data(),
                      COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)}, COORD{0, 0},
                      &rect);
  // The console may show its cursor again when it resizes.
  session_->hide_cursor();
  move_cursor(Position{std::clamp(cursor.row, 1, rows()), std::clamp(cursor.column, 1, columns())});
}

void ConsoleDisplay::go_over_to_lines(bool tell) {
  if (lines_) return;
  lines_ = true;
  // The cursor shown again as at start. Where the screen was drawn on, the
  // whole window is blanked in the console's own attribute, the one line
  // output is written in, and the lines start at its top left, as on a
  // window too small at start: the console writes what the screen showed
  // again as lines, so no cell of the screen's colours stays among them (nor,
  // where the console rewraps its rows on a resize, joins their rows).
  session_->go_over_to_lines();
  if (!tell) return;
  const COORD top_left = session_->cell(1, 1);
  const DWORD cells =
      static_cast<DWORD>(session_->window_columns()) * static_cast<DWORD>(session_->window_rows());
  DWORD done = 0;
  FillConsoleOutputCharacterW(session_->output(), L' ', cells, top_left, &done);
  FillConsoleOutputAttribute(session_->output(), session_->attribute_at_start(), cells, top_left,
                             &done);
  SetConsoleCursorPosition(session_->output(), top_left);
  tell_too_small(common::ScreenSize{session_->window_columns(), session_->window_rows()});
}

}  // namespace migra::windows
