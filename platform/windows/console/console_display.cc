#include "platform/windows/console/console_display.h"

#include <algorithm>
#include <vector>

#include "platform/common/cp437.h"

namespace migra::windows {

ConsoleDisplay::ConsoleDisplay(std::shared_ptr<ConsoleSession> session, bool keep_attribute)
    : session_(std::move(session)), keep_attribute_(keep_attribute) {}

CHAR_INFO ConsoleDisplay::glyph(uint8_t code, uint8_t attribute) const {
  CHAR_INFO cell;
  cell.Char.UnicodeChar = static_cast<WCHAR>(common::cp437_to_unicode(code));
  cell.Attributes = keep_attribute_ ? session_->attribute_at_start() : attribute;
  return cell;
}

void ConsoleDisplay::write_run(int row, int column, const uint8_t* chars, size_t n,
                               uint8_t attribute) {
  if (n == 0) return;
  std::vector<CHAR_INFO> cells(n);
  for (size_t i = 0; i < n; ++i) cells[i] = glyph(chars[i], attribute);
  const COORD first = session_->cell(row, column);
  SMALL_RECT area{first.X, first.Y, static_cast<SHORT>(first.X + n - 1), first.Y};
  WriteConsoleOutputW(session_->output(), cells.data(), COORD{static_cast<SHORT>(n), 1},
                      COORD{0, 0}, &area);
}

void ConsoleDisplay::scroll_text_area() {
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

}  // namespace migra::windows
