// The console: a text screen of C by R cells with a print position, and the
// keyboard. Rows 1 to R-1 form the text area, which scrolls; row R never
// scrolls. When standard output is redirected, printed text goes there
// instead; when standard input is redirected, keys come from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/display.h"
#include "runtime/keyboard.h"
#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

class Console {
 public:
  // Takes the geometry and the print position from the display, and the
  // redirection of the standard handles from the streams, once.
  Console(Display& display, Keyboard& keyboard, StandardStreams& streams);

  // Blanks the whole screen; print position row 1, column 1.
  void clear_screen();
  // Prints the text at the print position, no line end.
  void print_text(const Text& text);
  // Prints the text, then a line end.
  void print_line(const Text& text);
  // Prints a sign place, the digits and a blank, no line end.
  void print_number(int16_t value);
  // Moves the print position. Error 5 outside the screen.
  void set_cursor(int16_t row, int16_t column);
  // The next key: empty when none waits, one character, or code 0 and a scan
  // code. Ends the program (status 0) when redirected input is exhausted. A
  // poll that follows an empty poll with nothing else done on the console in
  // between first sleeps until a key may have come: such a program has
  // nothing to do until then, and its loop costs no processor time.
  Text poll_key();
  // Waits for `count` keys, one character each, shown nowhere. Error 5 for a
  // negative count, 62 when redirected input runs out.
  Text read_keys(int16_t count);

  // Hands the screen and keyboard to another program: the cursor shown at
  // the print position, the terminal in its normal modes.
  void step_aside();
  // Takes them back: printing goes on where the other program's output ended
  // (after a line end when that is the bottom row), or on a cleared screen
  // when the screen's size changed; a window that the display saw resized
  // meanwhile is followed at once (drawn anew, or lines from then on).
  void take_back();

  // Text written past the console to standard output follows (the fatal
  // report): the screen takes it from the print position on, as the
  // system's own output. Nothing changes when the output is redirected.
  void direct_output_follows();

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  Position position() const { return position_; }
  // The character and attribute of a cell of the screen model.
  uint8_t char_at(int row, int column) const { return cell(row, column).ch; }
  bool input_redirected() const { return input_redirected_; }
  bool output_redirected() const { return output_redirected_; }

  Display& display() { return display_; }
  Keyboard& keyboard() { return keyboard_; }

 private:
  const Cell& cell(int row, int column) const {
    return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
  }
  Cell& cell(int row, int column) {
    return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
  }

  void print_item(std::string_view item, bool line_end_after);
  void screen_char(uint8_t c);
  void screen_glyph(uint8_t c);
  void screen_line_end();
  void scroll();
  void blank_all();
  void flush_run();
  void present();
  void redirected_item(std::string_view item, bool line_end_after);
  // Follows what the display's window did: draws the screen anew after a
  // resize, goes over to lines when it has become too small.
  void follow_window();
  // Writes what the screen shows, down to the print position, as lines.
  void screen_again_as_lines();

  Display& display_;
  Keyboard& keyboard_;
  StandardStreams& streams_;
  const bool input_redirected_;
  // Also set when the window becomes too small to draw on: text goes out as
  // lines from then on.
  bool output_redirected_;
  // The last poll found no key, and nothing has been done on the console
  // since.
  bool polled_empty_ = false;
  const int columns_;
  const int rows_;
  std::vector<Cell> cells_;
  Position position_;
  // The run of characters written on the current row and not yet shown.
  int run_column_ = 0;
  int run_length_ = 0;
  // Column count of redirected output, for the fit rule.
  int output_column_ = 1;
  std::string output_;
};

// The number format: a sign place (blank or "-"), the digits, a blank.
std::string format_number(int16_t value);

}  // namespace migra
