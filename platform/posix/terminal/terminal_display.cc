#include "platform/posix/terminal/terminal_display.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/common/cp437.h"
#include "platform/common/screen_size.h"
#include "platform/posix/terminal/console_devices.h"
#include "platform/posix/write_all.h"

namespace migra::terminal {

namespace {

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_cup(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, column);
  out += 'H';
}

// Scroll region back to the whole screen and autowrap on, the cursor where
// it stands: resetting the region homes the cursor, so it is saved around it.
constexpr char kWholeScreenAndAutowrap[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[?7h";

// The screen's modes as at start: the whole screen and autowrap, colours
// reset (when any were set), the cursor shown. The cursor stays wherever the
// last output left it, which after a fatal report is below the report, not
// at the console's print position.
std::string reset_sequence(bool colours) {
  return std::string(kWholeScreenAndAutowrap) + (colours ? "\x1b[0m" : "") + "\x1b[?25h";
}

}  // namespace

// The output buffer and the descriptor, shared with the session's undo so
// that the reset runs once whichever comes first.
struct TerminalDisplay::Output {
  int fd;
  bool colours = true;
  WriteFunction write;
  std::string buffer;
  bool restored = false;

  void send() {
    // A terminal that is gone takes nothing; nothing to be done about it.
    if (write) {
      posix::write_all_through(write, fd, buffer.data(), buffer.size());
    } else {
      posix::write_all(fd, buffer.data(), buffer.size());
    }
    buffer.clear();
  }

  void reset() {
    if (restored) return;
    restored = true;
    buffer += reset_sequence(colours);
    send();
  }
};

std::string TerminalDisplay::sgr_for(uint8_t attribute) {
  // PC colour numbers (blue = 1, red = 4) to ANSI ones (red = 1, blue = 4).
  static constexpr char kAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string out = "\x1b[0";
  if (attribute & 0x08) out += ";1";
  if (attribute & 0x80) out += ";5";
  out += ";3";
  out += kAnsi[attribute & 0x07];
  out += ";4";
  out += kAnsi[(attribute >> 4) & 0x07];
  out += 'm';
  return out;
}

TerminalDisplay::TerminalDisplay(std::shared_ptr<TerminalSession> session, bool colours)
    : session_(std::move(session)),
      out_(std::make_shared<Output>()),
      columns_(session_->columns()),
      rows_(session_->rows()),
      window_columns_(columns_),
      window_rows_(rows_),
      start_(session_->cursor_at_start()) {
  out_->fd = session_->fd();
  out_->colours = colours;
  std::shared_ptr<Output> out = out_;
  session_->push_undo([out] { out->reset(); });
  // Without the handler the screen is not drawn anew on a resize; the run
  // goes on.
  session_->watch_resizes();
  start();
}

TerminalDisplay::TerminalDisplay(int fd, int columns, int rows, Position start, WriteFunction write,
                                 bool colours)
    : out_(std::make_shared<Output>()),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 2)),
      window_columns_(columns_),
      window_rows_(rows_),
      start_{std::clamp(start.row, 1, rows_), std::clamp(start.column, 1, columns_)} {
  out_->fd = fd;
  out_->colours = colours;
  out_->write = std::move(write);
  this->start();
}

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::start() {
  set_scroll_region();
  out_->buffer += "\x1b[?7l\x1b[?25l";
  flush();
}

void TerminalDisplay::set_scroll_region() {
  if (rows_ < 3) return;
  // Rows 1 to R-1 scroll; the bottom row never does. In a window with fewer
  // rows, the rows it shows. This homes the cursor.
  std::string& b = out_->buffer;
  b += "\x1b[1;";
  append_number(b, std::min(rows_ - 1, window_rows_));
  b += 'r';
  cursor_row_ = 1;
  cursor_column_ = 1;
  cursor_homed_ = true;
}

void TerminalDisplay::move_to(int row, int column) {
  cursor_homed_ = false;
  // Where the window is smaller, the terminal's cursor stops at its edge.
  row = std::min(row, window_rows_);
  column = std::min(column, window_columns_);
  if (row == cursor_row_ && column == cursor_column_) return;
  append_cup(out_->buffer, row, column);
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalDisplay::set_attribute(uint8_t attribute) {
  if (!out_->colours || attribute_ == attribute) return;
  out_->buffer += sgr_for(attribute);
  attribute_ = attribute;
}

void TerminalDisplay::write_run(int row, int column, const uint8_t* chars, size_t n,
                                uint8_t attribute) {
  if (lines_) return;
  // Only what the window shows is drawn.
  const int last_column = std::min(columns_, window_columns_);
  if (n == 0 || row < 1 || row > std::min(rows_, window_rows_) || column < 1 ||
      column > last_column) {
    return;
  }
  n = std::min(n, static_cast<size_t>(last_column - column + 1));
  set_attribute(attribute);
  move_to(row, column);
  for (size_t i = 0; i < n; ++i) common::append_cp437_glyph(out_->buffer, chars[i]);
  // Without autowrap the cursor stops on the last column.
  cursor_column_ = std::min(column + static_cast<int>(n), last_column);
}

void TerminalDisplay::scroll_text_area() {
  if (lines_) return;
  // New rows are blanked in the current colours: make them the normal ones.
  set_attribute(kNormalAttribute);
  if (rows_ >= 3) {
    // An index on the region's last row scrolls the region only.
    move_to(std::min(rows_ - 1, window_rows_), 1);
    out_->buffer +=
        "\x1b"
        "D";
    // A window that shows fewer rows than the text area: its last row now
    // blank, where the screen has the row below it.
    if (window_rows_ < rows_ - 1) repaint_pending_ = true;
  } else {
    // A text area of one row: scrolling it blanks it.
    move_to(1, 1);
    out_->buffer += "\x1b[2K";
  }
}

void TerminalDisplay::clear() {
  if (lines_) return;
  set_attribute(kNormalAttribute);
  out_->buffer += "\x1b[2J";
}

void TerminalDisplay::move_cursor(Position p) {
  if (lines_) return;
  // Column C+1 (after the last column) is shown on the last column.
  const Position shown{std::clamp(p.row, 1, rows_), std::clamp(p.column, 1, columns_)};
  move_to(shown.row, shown.column);
}

void TerminalDisplay::bell() { out_->buffer += '\a'; }

void TerminalDisplay::flush() {
  if (out_->restored) {
    out_->buffer.clear();
    return;
  }
  if (session_) {
    // CAN first: it ends any sequence the signal may have cut in half.
    std::string reset(1, '\x18');
    reset += reset_sequence(out_->colours);
    if (reset != signal_reset_) {
      session_->set_signal_reset_output(reset);
      signal_reset_ = std::move(reset);
    }
  }
  if (clear_before_lines_) {
    out_->buffer += "\x1b[H\x1b[2J";
    clear_before_lines_ = false;
  }
  if (!out_->buffer.empty()) out_->send();
}

void TerminalDisplay::step_aside() {
  if (out_->restored) return;
  if (!lines_) {
    // The other program writes as the system's own output does, on the
    // whole screen with autowrap, in the screen's colours (so do the rows
    // its scrolling brings in), with the cursor shown.
    out_->buffer += kWholeScreenAndAutowrap;
    attribute_ = -1;
    set_attribute(kNormalAttribute);
    out_->buffer += "\x1b[?25h";
    flush();
    // What the other program does to the colours is not known.
    attribute_ = -1;
  }
  if (session_) session_->step_aside();
}

ScreenAfterChild TerminalDisplay::take_back() {
  ScreenAfterChild after;
  if (out_->restored) return after;
  if (lines_) {
    if (session_) session_->take_back();
    return after;
  }
  if (session_) {
    const TerminalSession::Return back = session_->take_back();
    if (back.cursor_reported) {
      after.cursor = Position{std::clamp(back.cursor.row, 1, rows_),
                              std::clamp(back.cursor.column, 1, columns_)};
    }
    // Resized while the other program ran: the screen is drawn anew, as
    // after any resize, when the console next looks at the window (which it
    // does as it takes the screen back).
    if (back.size_changed) window_to_read_ = true;
  }
  // The screen's colours again, whatever the other program left, for the
  // text that follows (a fatal report among it).
  set_attribute(kNormalAttribute);
  start();
  return after;
}

void TerminalDisplay::direct_output_follows() {
  if (out_->restored || lines_) return;
  // Setting the scroll region homed the cursor; before anything has placed
  // it since, it goes back to where it stood at start.
  if (cursor_homed_) move_to(start_.row, start_.column);
  // With the region of rows 1 to R-1 a line end on the bottom row would not
  // scroll, and without autowrap the text would pile up in the last column.
  out_->buffer += kWholeScreenAndAutowrap;
  flush();
  // The text moves the cursor.
  cursor_row_ = 0;
  cursor_column_ = 0;
}

void TerminalDisplay::restore() {
  if (session_ && session_->restored_by_signal()) out_->restored = true;
  out_->reset();
}

}  // namespace migra::terminal

namespace migra::terminal {

WindowChange TerminalDisplay::take_window_change() {
  if (out_->restored) return WindowChange::kNone;
  if (lines_) {
    // A window that grows again may show bars of the screen it had (a
    // terminal that reflows brings back rows it had pushed off): it is
    // cleared whole before the lines go on.
    if (session_ && session_->take_resize()) {
      if (const std::optional<common::ScreenSize> size = terminal_size(out_->fd)) {
        if (size->columns > window_columns_ || size->rows > window_rows_)
          clear_before_lines_ = true;
        window_columns_ = size->columns;
        window_rows_ = size->rows;
      }
    }
    return WindowChange::kNone;
  }
  bool changed = repaint_pending_;
  repaint_pending_ = false;
  const bool resized = session_ && session_->take_resize();
  if (resized || window_to_read_) {
    window_to_read_ = false;
    changed = true;
    if (const std::optional<common::ScreenSize> size = terminal_size(out_->fd)) {
      if (common::screen_too_small(size->columns, size->rows, common::kMinimumTerminalRows)) {
        window_columns_ = size->columns;
        window_rows_ = size->rows;
        too_small_ = true;
        return WindowChange::kTooSmall;
      }
      window_columns_ = size->columns;
      window_rows_ = std::max(size->rows, 2);
    }
  }
  return changed ? WindowChange::kResized : WindowChange::kNone;
}

void TerminalDisplay::repaint(const Cell* cells, Position cursor) {
  if (lines_ || out_->restored) return;
  std::string& b = out_->buffer;
  // Whatever the terminal made of the screen when it resized, every cell is
  // written again: the colours first (the terminal may have lost them), no
  // autowrap (a row as wide as the window stays on its row).
  attribute_ = -1;
  set_attribute(kNormalAttribute);
  b += "\x1b[?7l";
  const int shown_rows = std::min(rows_, window_rows_);
  const int shown_columns = std::min(columns_, window_columns_);
  for (int row = 1; row <= shown_rows; ++row) {
    append_cup(b, row, 1);
    const Cell* cell = cells + static_cast<ptrdiff_t>((row - 1) * columns_);
    for (int column = 0; column < shown_columns; ++column) {
      set_attribute(cell[column].attr);
      common::append_cp437_glyph(b, cell[column].ch);
    }
    if (window_columns_ > columns_) {
      // The rest of a wider window's row, in the screen's background.
      set_attribute(kNormalAttribute);
      b += "\x1b[K";
    }
  }
  if (window_rows_ > rows_) {
    set_attribute(kNormalAttribute);
    append_cup(b, rows_ + 1, 1);
    b += "\x1b[J";
  }
  set_scroll_region();
  b += "\x1b[?25l";
  move_cursor(Position{std::clamp(cursor.row, 1, rows_), std::clamp(cursor.column, 1, columns_)});
}

void TerminalDisplay::go_over_to_lines(bool tell) {
  if (lines_ || out_->restored) return;
  std::string& b = out_->buffer;
  // The screen's modes as at start. Where the screen was drawn on, the whole
  // window is then blanked in the terminal's own colours and the lines start
  // at its top left, as on a window too small at start: the console writes
  // what the screen showed again as lines, so no cell of the screen's
  // colours stays among them (nor, where the terminal reflows its rows on a
  // resize, joins their rows).
  if (!tell) {
    const int row = std::max(cursor_row_, 1), column = std::max(cursor_column_, 1);
    append_cup(b, std::min(row, window_rows_), std::min(column, window_columns_));
  }
  b += reset_sequence(out_->colours);
  if (tell) b += "\x1b[H\x1b[2J";
  flush();
  lines_ = true;
  // Resizes are still watched: a window that grows again is cleared.
  if (session_) session_->stop_asking_cursor();
  if (tell) tell_too_small(common::ScreenSize{window_columns_, window_rows_});
}

}  // namespace migra::terminal
