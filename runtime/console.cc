/*
 * Keeps a model of the screen in cells_ and tells the display each change, or sends text to the
 * standard streams when output is redirected. Printed characters go into cells_ and a pending run
 * on the current row; flush_run hands the run to the display, and present also places the cursor
 * and flushes. The run is found again through position_.row, so code that moves the print position
 * or shifts cells must first flush the run or drop it. Changes of the window are acted on in
 * follow_window alone, which runs around key input and after another program.
 */
#include "runtime/console.h"

#include <algorithm>

#include "runtime/errors.h"

namespace migra {

namespace {

constexpr int kTabWidth = 8;
constexpr int kLongestItemThatFits = 255;

// Whether an item must start on a new row: it does not fit in what is left of
// the current one and the print position is not at the row's start.
bool needs_line_end_first(size_t length, int column, int columns) {
  // The column may be one past the last, which leaves 0, so an item of any length then starts a
  // new row. With 80 columns and the position at 75, 6 are left: 6 characters stay on the row, 7
  // go to the next.
  const int left = columns - column + 1;
  return length > 0 && column != 1 &&
         (static_cast<int>(length) > left || length > kLongestItemThatFits);
}

}  // namespace

std::string format_number(int16_t value) {
  std::string out = value < 0 ? "-" : " ";
  // Negated as an int, so that -32768 gives the digits 32768, which an int16_t cannot hold.
  out += std::to_string(value < 0 ? -static_cast<int>(value) : static_cast<int>(value));
  out += ' ';
  return out;
}

// At least one column and two rows are assumed, so that the text area has a row even where the
// display reports less. cells_ is sized from columns_ and rows_, which must stay declared before
// it.
Console::Console(Display& display, Keyboard& keyboard, StandardStreams& streams)
    : display_(display),
      keyboard_(keyboard),
      streams_(streams),
      input_redirected_(!streams.input_is_console()),
      output_redirected_(!streams.output_is_console()),
      columns_(std::max(display.columns(), 1)),
      rows_(std::max(display.rows(), 2)),
      cells_(static_cast<size_t>(columns_ * rows_)) {
  const Position start = display_.start_position();
  position_.row = std::clamp(start.row, 1, rows_);
  position_.column = std::clamp(start.column, 1, columns_);
  // Printing does not start on the bottom row, which never scrolls: with 25 rows, a start on row
  // 25 scrolls once and goes on at row 24, column 1.
  if (position_.row == rows_) screen_line_end();
  present();
}

void Console::blank_all() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

void Console::clear_screen() {
  polled_empty_ = false;
  // The run is dropped, not shown, since its cells are blanked next.
  run_length_ = 0;
  blank_all();
  display_.clear();
  position_ = Position{1, 1};
  present();
}

// Reads the characters back from cells_, so it must run before the row changes or the cells move.
void Console::flush_run() {
  if (run_length_ == 0) return;
  std::string chars(static_cast<size_t>(run_length_), ' ');
  for (int i = 0; i < run_length_; ++i) {
    chars[static_cast<size_t>(i)] = static_cast<char>(cell(position_.row, run_column_ + i).ch);
  }
  display_.write_run(position_.row, run_column_, reinterpret_cast<const uint8_t*>(chars.data()),
                     chars.size(), kNormalAttribute);
  run_length_ = 0;
}

void Console::present() {
  flush_run();
  display_.move_cursor(position_);
  display_.flush();
}

// With 25 rows of 80, cells 80 to 1919 move down to 0 and cells 1840 to 1919 are blanked; row 25
// keeps its cells. The model and the display must scroll together.
void Console::scroll() {
  flush_run();
  const size_t row_cells = static_cast<size_t>(columns_);
  const size_t text_rows = static_cast<size_t>(rows_ - 1);
  std::move(cells_.begin() + static_cast<long>(row_cells),
            cells_.begin() + static_cast<long>(text_rows * row_cells), cells_.begin());
  std::fill(cells_.begin() + static_cast<long>((text_rows - 1) * row_cells),
            cells_.begin() + static_cast<long>(text_rows * row_cells), Cell{});
  display_.scroll_text_area();
}

void Console::screen_line_end() {
  flush_run();
  if (position_.row >= rows_ - 1) {
    scroll();
    position_.row = rows_ - 1;
  } else {
    ++position_.row;
  }
  position_.column = 1;
}

void Console::screen_glyph(uint8_t c) {
  // The wrap waits for the next character: text that just fills a row leaves the column at C+1 and
  // scrolls nothing yet.
  if (position_.column > columns_) screen_line_end();
  if (run_length_ == 0) run_column_ = position_.column;
  cell(position_.row, position_.column) = Cell{c, kNormalAttribute};
  ++run_length_;
  ++position_.column;
}

void Console::screen_char(uint8_t c) {
  // False on the bottom row, which set_cursor can reach: there the cursor codes 28 to 31 move
  // along the row but never off it.
  const bool in_text_area = position_.row <= rows_ - 1;
  switch (c) {
    case 7:
      flush_run();
      display_.bell();
      return;
    case 9:
      // Writes at least one blank, then on to the next stop: from column 3 six blanks lead to
      // column 9, from column 9 eight lead to 17.
      do {
        screen_glyph(' ');
      } while ((position_.column - 1) % kTabWidth != 0);
      return;
    case 10:
    case 13:
      screen_line_end();
      return;
    case 11:
      flush_run();
      position_ = Position{1, 1};
      return;
    case 12:
      run_length_ = 0;
      blank_all();
      display_.clear();
      position_ = Position{1, 1};
      return;
    case 28:
      flush_run();
      if (position_.column < columns_) {
        ++position_.column;
      } else if (in_text_area && position_.row < rows_ - 1) {
        ++position_.row;
        position_.column = 1;
      }
      return;
    case 29:
      flush_run();
      if (position_.column > 1) {
        position_.column = std::min(position_.column - 1, columns_);
      } else if (in_text_area && position_.row > 1) {
        --position_.row;
        position_.column = columns_;
      }
      return;
    case 30:
      flush_run();
      if (in_text_area && position_.row > 1) --position_.row;
      return;
    case 31:
      flush_run();
      if (in_text_area && position_.row < rows_ - 1) ++position_.row;
      return;
    default:
      screen_glyph(c);
  }
}

void Console::redirected_item(std::string_view item, bool line_end_after) {
  if (needs_line_end_first(item.size(), output_column_, columns_)) {
    output_ += "\r\n";
    output_column_ = 1;
  }
  for (char ch : item) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // LF and CR each become a full line end, as each ends the row on the screen.
    if (c == 10 || c == 13) {
      output_ += "\r\n";
    } else {
      output_ += ch;
    }
    if (c >= 10 && c <= 13) {
      output_column_ = 1;
    } else if (c == 9) {
      // The same stops as on the screen: column 3 gives 2 / 8 * 8 + 8 + 1 = 9.
      output_column_ = (output_column_ - 1) / kTabWidth * kTabWidth + kTabWidth + 1;
    } else {
      ++output_column_;
    }
  }
  if (line_end_after) {
    output_ += "\r\n";
    output_column_ = 1;
  }
  streams_.write_output(reinterpret_cast<const uint8_t*>(output_.data()), output_.size());
  output_.clear();
}

void Console::print_item(std::string_view item, bool line_end_after) {
  polled_empty_ = false;
  if (output_redirected_) {
    redirected_item(item, line_end_after);
    return;
  }
  if (needs_line_end_first(item.size(), position_.column, columns_)) screen_line_end();
  for (char ch : item) screen_char(static_cast<uint8_t>(ch));
  if (line_end_after) screen_line_end();
  present();
}

void Console::step_aside() {
  polled_empty_ = false;
  // What this program has gathered must go out before the other program writes to the same output.
  streams_.flush();
  present();
  // The keyboard first: it may still read what was typed for this program
  // while the terminal is in this program's modes.
  keyboard_.step_aside();
  display_.step_aside();
}

void Console::take_back() {
  polled_empty_ = false;
  const ScreenAfterChild after = display_.take_back();
  keyboard_.take_back();
  // The model keeps the size it had at start, so it is blanked and printing begins again at the
  // top. With neither a new size nor a known cursor, the print position stays as it was.
  if (after.size_changed) {
    run_length_ = 0;
    blank_all();
    display_.clear();
    position_ = Position{1, 1};
  } else if (after.cursor) {
    position_ = Position{std::clamp(after.cursor->row, 1, rows_),
                         std::clamp(after.cursor->column, 1, columns_)};
    if (position_.row == rows_) screen_line_end();
  }
  present();
  // A window resized while the other program ran is followed at once: the
  // screen drawn anew, or lines from now on.
  follow_window();
}

void Console::follow_window() {
  switch (display_.take_window_change()) {
    case WindowChange::kNone:
      return;
    case WindowChange::kResized:
      flush_run();
      display_.repaint(cells_.data(), position_);
      display_.flush();
      return;
    case WindowChange::kTooSmall:
      flush_run();
      // Where output was redirected already, nothing is told and nothing written again, as the
      // text never went to the screen.
      display_.go_over_to_lines(!output_redirected_);
      if (!output_redirected_) {
        // The line on standard error ends a row: the lines start after it.
        output_redirected_ = true;
        output_column_ = 1;
        screen_again_as_lines();
      }
      return;
  }
}

void Console::screen_again_as_lines() {
  // Every row down to the print position's, without its trailing blanks; the
  // print position's row up to it, so that the next text follows on as it
  // would have on the screen (after a question, on its row).
  std::string rows;
  for (int row = 1; row <= position_.row; ++row) {
    const bool last = row == position_.row;
    // With the print position at column 5, four characters of its row are written, trailing blanks
    // included; at C+1 the whole row is.
    int end = last ? std::min(position_.column - 1, columns_) : columns_;
    if (!last) {
      while (end > 0 && cell(row, end).ch == ' ') --end;
    }
    for (int column = 1; column <= end; ++column) rows += static_cast<char>(cell(row, column).ch);
    if (!last) rows += "\r\n";
  }
  // The fit rule counts on from where the copied row ended.
  output_column_ = std::min(position_.column, columns_ + 1);
  streams_.write_output(reinterpret_cast<const uint8_t*>(rows.data()), rows.size());
  streams_.flush();
}

void Console::direct_output_follows() {
  // Every operation has shown its changes and left the cursor at the print
  // position.
  if (!output_redirected_) display_.direct_output_follows();
}

void Console::print_text(const Text& text) { print_item(text.bytes(), false); }

void Console::print_line(const Text& text) { print_item(text.bytes(), true); }

void Console::print_number(int16_t value) { print_item(format_number(value), false); }

void Console::set_cursor(int16_t row, int16_t column) {
  polled_empty_ = false;
  // The checks come before the move, so a refused position leaves the old one in force. Row R is
  // allowed.
  if (row < 1 || row > 255 || column < 1 || column > 255) raise_error(err::kIllegalFunctionCall);
  if (row > rows_) raise_error(err::kIllegalFunctionCall);
  if (column > columns_) raise_error(err::kIllegalFunctionCall);
  // A new screen update begins.
  streams_.update_ended();
  flush_run();
  position_ = Position{row, column};
  present();
}

Text Console::poll_key() {
  // Gathered output goes out first, so that a question is seen before its answer is awaited.
  streams_.flush();
  follow_window();
  if (input_redirected_) {
    uint8_t byte;
    if (!streams_.read_input_byte(byte)) end_at_end_of_input();
    return Text(std::string(1, static_cast<char>(byte)));
  }
  if (polled_empty_) {
    keyboard_.idle();
    // The wait ends for a resize too.
    follow_window();
  }
  std::optional<Key> key = keyboard_.poll();
  // Remembered for the next call, which idles before polling unless another console operation has
  // cleared it.
  polled_empty_ = !key;
  if (!key) return Text();
  if (key->code != 0) return Text(std::string(1, static_cast<char>(key->code)));
  std::string two(2, '\0');
  two[1] = static_cast<char>(key->scan);
  return Text(std::move(two));
}

Text Console::read_keys(int16_t count) {
  polled_empty_ = false;
  if (count < 0) raise_error(err::kIllegalFunctionCall);
  streams_.flush();
  std::string out;
  out.reserve(static_cast<size_t>(count));
  while (static_cast<int>(out.size()) < count) {
    if (input_redirected_) {
      uint8_t byte;
      if (!streams_.read_input_byte(byte)) raise_error(err::kInputPastEndOfFile);
      out += static_cast<char>(byte);
    } else {
      follow_window();
      // A resize ends the wait without a key; the loop then follows the window and waits again,
      // the count unchanged. A key with code 0 adds one NUL, its scan code dropped.
      if (const std::optional<Key> key = keyboard_.wait_unless_resized()) {
        out += static_cast<char>(key->code);
      }
    }
  }
  return Text(std::move(out));
}

}  // namespace migra
