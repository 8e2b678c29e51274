// The screen on a VT/ECMA-48 terminal. The display keeps the bottom row out of
// the scroll region, turns autowrap off so that the last column never
// scrolls, hides the cursor, and shows each PC character as its glyph in
// UTF-8. Text written past it (the fatal report) gets the whole screen and
// autowrap back. It collects its output in one buffer that flush() sends in
// one write. Without colours (NO_COLOR) it writes no SGR sequence at all, and
// the terminal's own colours stay.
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

  // The SGR sequence for a PC attribute (foreground, intensity, background,
  // blink).
  static std::string sgr_for(uint8_t attribute);

 private:
  struct Output;

  void start();
  void move_to(int row, int column);
  void set_attribute(uint8_t attribute);

  std::shared_ptr<TerminalSession> session_;
  std::shared_ptr<Output> out_;
  int columns_;
  int rows_;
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
