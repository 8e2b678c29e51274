// The screen on a Windows console, through the console buffer API alone
// (no VT sequences): each run of cells is one WriteConsoleOutputW of the PC
// glyphs in its attribute, the text area scrolls with
// ScrollConsoleScreenBufferW, and the hidden cursor follows the print
// position, so that the system's own output continues there. Keeping the
// console's attribute (NO_COLOR), every cell gets the attribute the console
// had at start instead of the one asked for. A change of the buffer's size
// comes as an input event (the keyboard notes it) and is followed when the
// console asks: the window measured anew and the screen drawn again at its
// top left in one WriteConsoleOutputW, or line output from then on when the
// window is too small to draw on.
#pragma once

#include <memory>

#include "platform/windows/console/console_session.h"
#include "runtime/display.h"

namespace migra::windows {

class ConsoleDisplay : public Display {
 public:
  // The session stays alive as long as the display.
  explicit ConsoleDisplay(std::shared_ptr<ConsoleSession> session, bool keep_attribute = false);

  int columns() const override { return session_->columns(); }
  int rows() const override { return session_->rows(); }
  Position start_position() override { return session_->cursor_at_start(); }
  void write_run(int row, int column, const uint8_t* chars, size_t n, uint8_t attribute) override;
  void scroll_text_area() override;
  void clear() override;
  void move_cursor(Position p) override;
  void bell() override;
  // Every call has written its cells already.
  void flush() override {}
  // The console's own output, which the fatal report goes through, wraps at
  // the last column and scrolls the whole buffer already: nothing to change.
  void direct_output_follows() override {}
  void step_aside() override;
  ScreenAfterChild take_back() override;
  void restore() override;
  WindowChange take_window_change() override;
  void repaint(const Cell* cells, Position cursor) override;
  void go_over_to_lines(bool tell) override;

 private:
  // A cell of the glyph of a PC code in the attribute.
  CHAR_INFO glyph(uint8_t code, uint8_t attribute) const;

  std::shared_ptr<ConsoleSession> session_;
  bool keep_attribute_;
  // Gone over to lines: nothing is drawn any more.
  bool lines_ = false;
};

}  // namespace migra::windows
