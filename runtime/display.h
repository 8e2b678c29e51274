// The screen as the console reaches it: a C-by-R grid of character cells.
// The console keeps the model and tells the display each change; the display
// shows it (a terminal) or does nothing (headless).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace migra {

// Normal attribute: light grey on black.
inline constexpr uint8_t kNormalAttribute = 7;

// One cell of the screen: a character code and its attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kNormalAttribute;
};

// What became of the window the screen is shown in, as the display finds it
// when the console asks.
enum class WindowChange {
  kNone,
  kResized,   // its size changed: the screen is to be drawn anew (repaint)
  kTooSmall,  // it is now too small to draw on: the console goes over to lines
};

struct Position {
  int row = 1;     // 1 = top row
  int column = 1;  // 1 = left column; may be C+1 after the last column
};

// What another program left behind on the screen.
struct ScreenAfterChild {
  std::optional<Position> cursor;  // where its output ended, when the screen tells
  bool size_changed = false;       // the screen's size is not the one at start
};

class Display {
 public:
  virtual ~Display() = default;

  // Geometry, fixed at start.
  virtual int columns() const = 0;
  virtual int rows() const = 0;
  // Where the host's cursor stood when the program started.
  virtual Position start_position() = 0;
  // Writes a run of cells on one row, starting at the column; the run never
  // passes the last column. Each byte is a character code 0-255.
  virtual void write_run(int row, int column, const uint8_t* chars, size_t n,
                         uint8_t attribute) = 0;
  // Scrolls rows 1 to R-1 up by one; row R-1 becomes blank, row R stays.
  virtual void scroll_text_area() = 0;
  // Blanks every cell in the normal attribute.
  virtual void clear() = 0;
  // Moves the (hidden) cursor to follow the print position.
  virtual void move_cursor(Position p) = 0;
  // Sounds the bell.
  virtual void bell() = 0;
  // Sends what the calls since the last flush changed, in one write.
  virtual void flush() = 0;
  // Hands the screen to another program for a while: the modes of the start
  // back (as restore() does) and the cursor shown at the print position.
  virtual void step_aside() {}
  // Takes the screen back from that program: the program's own modes again.
  virtual ScreenAfterChild take_back() { return {}; }
  // Text written past the console follows, from the cursor where it stands
  // (a fatal report, a start-up failure's text, through standard output).
  // The screen takes it as the system's teletype output: wrapping at the
  // last column onto the next row, and scrolling the whole screen from the
  // bottom row. The cursor stays hidden. Lasts until restore().
  virtual void direct_output_follows() = 0;
  // Asked where the console waits for keys and between its operations: what
  // the window did since it was last asked (a resize is only noted when it
  // happens, and followed here, in the program's own flow).
  virtual WindowChange take_window_change() { return WindowChange::kNone; }
  // Draws the whole screen anew from `cells` (R rows of C cells, the top row
  // first) at the window's top left, the rest of a larger window blank in the
  // screen's background, with the cursor at `cursor`.
  virtual void repaint(const Cell* /*cells*/, Position /*cursor*/) {}
  // The window has become too small to draw on: from now on the display
  // draws nothing and the console prints its text as lines, as on a window
  // too small at start. The screen's modes go back as at start (the
  // keyboard's stay); `tell` (the console's text was going to the screen):
  // the window is blanked in the console's own colours and one line on
  // standard error at its top says why; the console then writes what the
  // screen showed again, as lines.
  virtual void go_over_to_lines(bool /*tell*/) {}
  // Puts the screen back as it was at start (modes, colours, scroll region,
  // cursor shown), leaving the text on it. Safe to call more than once.
  virtual void restore() = 0;
};

}  // namespace migra
