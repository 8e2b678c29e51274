// The screen on a VT/ECMA-48 terminal. The display keeps the bottom row out of
// the scroll region, turns autowrap off so that the last column never
// scrolls, hides the cursor, and shows each PC character as its glyph in
// UTF-8. Text written past it (the fatal report) and the other programs it
// steps aside for get the whole screen and autowrap back, in the screen's
// colours. It collects its output in one buffer that flush() sends in one
// write. Without colours (NO_COLOR) it writes no SGR sequence at all, and the
// terminal's own colours stay. A change of the window's size is noted by
// SIGWINCH and followed when the console asks: the screen drawn anew at the
// top left (clipped to a smaller window), or line output from then on when
// the window is too small to draw on (a window that grows again then is
// cleared whole before the lines go on).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/posix/terminal/terminal_session.h"
#include "runtime/display.h"

namespace migra::terminal {

class TerminalDisplay : public Display {
 public:
  // The system call that sends the output; ::write unless a test counts.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, size_t n)>;

  // Over the session's terminal; the reset joins the session's undos and the
  // signal-safe restore. The session stays alive as long as the display.
  // `colours`: whether the normal attribute is set as colours.
  explicit TerminalDisplay(std::shared_ptr<TerminalSession> session, bool colours = true);
  // Over any descriptor (not owned) with the given geometry and start
  // position.
  TerminalDisplay(int fd, int columns, int rows, Position start, WriteFunction write = {},
                  bool colours = true);
  ~TerminalDisplay() override;
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void step_aside() override;
  ScreenAfterChild take_back() override;
  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  Position start_position() override { return start_; }
  void write_run(int row, int column, const uint8_t* chars, size_t n, uint8_t attribute) override;
  void scroll_text_area() override;
  void clear() override;
  void move_cursor(Position p) override;
  void bell() override;
  void flush() override;
  void direct_output_follows() override;
  void restore() override;
  WindowChange take_window_change() override;
  void repaint(const Cell* cells, Position cursor) override;
  void go_over_to_lines(bool tell) override;

  // The window's width once it has become too small to draw on and gets
  // line output; 0 before.
  int line_columns() const { return lines_ && too_small_ ? window_columns_ : 0; }

  // The SGR sequence for a PC attribute (foreground, intensity, background,
  // blink).
  static std::string sgr_for(uint8_t attribute);

 private:
  struct Output;

  void start();
  // Sets the scroll region of the text area (homes the cursor).
  void set_scroll_region();
  void move_to(int row, int column);
  void set_attribute(uint8_t attribute);

  std::shared_ptr<TerminalSession> session_;
  std::shared_ptr<Output> out_;
  int columns_;
  int rows_;
  // The window's size, the screen's at start: what is drawn is clipped to it.
  int window_columns_;
  int window_rows_;
  // A scroll in a window with fewer rows than the text area left its last
  // row wrong: the next look at the window draws the screen anew.
  bool repaint_pending_ = false;
  // The window's size changed while another program had the terminal: it is
  // read at the next look at the window.
  bool window_to_read_ = false;
  // Gone over to lines: nothing is drawn any more.
  bool lines_ = false;
  // The window was found too small to draw on.
  bool too_small_ = false;
  // Gone over to lines, the window has grown since: it is cleared at the
  // next flush, when the console goes on after the key wait.
  bool clear_before_lines_ = false;
  Position start_;
  // Where the terminal's cursor is (0: not known) and its attribute (-1: not
  // known), to skip moves and colour changes that change nothing.
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  int attribute_ = -1;
  // Whether start() has homed the cursor and nothing has placed it since.
  bool cursor_homed_ = false;
  // The reset bytes last handed to the signal-safe restore.
  std::string signal_reset_;
};

}  // namespace migra::terminal
