#include "platform/posix/terminal/terminal_display.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/common/cp437.h"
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
      start_(session_->cursor_at_start()) {
  out_->fd = session_->fd();
  out_->colours = colours;
  std::shared_ptr<Output> out = out_;
  session_->push_undo([out] { out->reset(); });
  start();
}

TerminalDisplay::TerminalDisplay(int fd, int columns, int rows, Position start, WriteFunction write,
                                 bool colours)
    : out_(std::make_shared<Output>()),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 2)),
      start_{std::clamp(start.row, 1, rows_), std::clamp(start.column, 1, columns_)} {
  out_->fd = fd;
  out_->colours = colours;
  out_->write = std::move(write);
  this->start();
}

TerminalDisplay::~TerminalDisplay() { restore(); }

void TerminalDisplay::start() {
  std::string& b = out_->buffer;
  if (rows_ >= 3) {
    // Rows 1 to R-1 scroll; the bottom row never does. This homes the cursor.
    b += "\x1b[1;";
    append_number(b, rows_ - 1);
    b += 'r';
    cursor_row_ = 1;
    cursor_column_ = 1;
    cursor_homed_ = true;
  }
  b += "\x1b[?7l\x1b[?25l";
  flush();
}

void TerminalDisplay::move_to(int row, int column) {
  cursor_homed_ = false;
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
  if (n == 0 || row < 1 || row > rows_ || column < 1 || column > columns_) return;
  n = std::min(n, static_cast<size_t>(columns_ - column + 1));
  set_attribute(attribute);
  move_to(row, column);
  for (size_t i = 0; i < n; ++i) common::append_cp437_glyph(out_->buffer, chars[i]);
  // Without autowrap the cursor stops on the last column.
  cursor_column_ = std::min(column + static_cast<int>(n), columns_);
}

void TerminalDisplay::scroll_text_area() {
  // New rows are blanked in the current colours: make them the normal ones.
  set_attribute(kNormalAttribute);
  if (rows_ >= 3) {
    // An index on the region's last row scrolls the region only.
    move_to(rows_ - 1, 1);
    out_->buffer +=
        "\x1b"
        "D";
  } else {
    // A text area of one row: scrolling it blanks it.
    move_to(1, 1);
    out_->buffer += "\x1b[2K";
  }
}

void TerminalDisplay::clear() {
  set_attribute(kNormalAttribute);
  out_->buffer += "\x1b[2J";
}

void TerminalDisplay::move_cursor(Position p) {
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
  if (!out_->buffer.empty()) out_->send();
}

void TerminalDisplay::step_aside() {
  if (out_->restored) return;
  out_->buffer += reset_sequence(out_->colours);
  flush();
  attribute_ = -1;  // the colours were reset
  if (session_) session_->step_aside();
}

ScreenAfterChild TerminalDisplay::take_back() {
  ScreenAfterChild after;
  if (out_->restored) return after;
  if (session_) {
    const TerminalSession::Return back = session_->take_back();
    if (back.cursor_reported) {
      after.cursor = Position{std::clamp(back.cursor.row, 1, rows_),
                              std::clamp(back.cursor.column, 1, columns_)};
    }
    after.size_changed = back.size_changed;
  }
  start();
  return after;
}

void TerminalDisplay::direct_output_follows() {
  if (out_->restored) return;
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
