// Running a built executable on a pseudo-terminal whose screen is a real
// terminal emulator (libvterm): the test types keys, waits for the screen to
// show something, and reads it back cell by cell with colours and the cursor.
//
// Only the test binaries that link libvterm get the implementation
// (support/pty_process.cc).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/display.h"
#include "tests/support/child_process.h"

namespace migra::testing {

// A colour as the emulator holds it: a palette index 0-255, or one of these.
inline constexpr int kDefaultColour = -1;  // the terminal's own default
inline constexpr int kRgbColour = -2;      // a direct (24-bit) colour

struct ScreenCell {
  char32_t ch = U' ';  // the character shown; a blank for an empty cell
  int fg = kDefaultColour;
  int bg = kDefaultColour;
  bool bold = false;
  bool underline = false;
  bool blink = false;
  bool reverse = false;
};

// A terminal emulator of a fixed size, fed with the bytes a program writes.
class EmulatedScreen {
 public:
  EmulatedScreen(int columns, int rows);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  // Takes output for the screen; returns what the terminal answers, such as
  // the reply to a cursor position query.
  std::string feed(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // A new size, as a terminal window resized: the emulator keeps what it
  // shows at the top left (reflowing long lines where its version can).
  void resize(int columns, int rows);
  // Whether the emulator's version reflows lines on a resize.
  static bool reflows();
  // Rows and columns count from 1.
  ScreenCell cell(int row, int column) const;
  // The whole row as UTF-8, every column (trailing blanks included).
  std::string row_text(int row) const;
  Position cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  // Whether the alternate screen was ever switched on.
  bool alternate_screen_used() const { return alternate_screen_used_; }

 private:
  struct Emulator;
  friend struct Emulator;

  int columns_;
  int rows_;
  std::unique_ptr<Emulator> emulator_;
  std::string replies_;
  bool cursor_visible_ = true;
  bool alternate_screen_used_ = false;
};

// The screen reader: the program runs with the pseudo-terminal as its
// controlling terminal, in a session of its own (ChildSession,
// child_process.h), and what it writes goes to the emulator, which answers
// as a terminal would. Every wait is bounded; none of them is an assertion.
class PtyProcess : public ChildSession {
 public:
  static constexpr std::chrono::milliseconds kWait{10000};

  // Starts the program on a terminal of the size given, showing
  // `screen_before`, with `typed_ahead` typed; throws when the terminal or
  // the process cannot be made.
  explicit PtyProcess(const ProcessSpec& spec);

  // Resizes the window: the emulator first, then the terminal (SIGWINCH).
  void resize(int columns, int rows);
  // Types bytes on the terminal's keyboard.
  void type(std::string_view keys) { write_input(keys); }
  // Reads output into the screen until `done` holds of it (true), or the time
  // is up or the program has ended and all its output is in (false).
  bool wait_for(const std::function<bool(const EmulatedScreen&)>& done,
                std::chrono::milliseconds limit = kWait);
  bool settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
              std::chrono::milliseconds limit = kWait) {
    return ChildSession::settle(quiet, limit);
  }
  bool wait_exit(std::chrono::milliseconds limit = kWait) { return ChildSession::wait_exit(limit); }

  const EmulatedScreen& screen() const { return screen_; }

 private:
  // Shows bytes on the screen and sends the terminal's answers back.
  void take(std::string_view bytes) override;

  EmulatedScreen screen_;
};

}  // namespace migra::testing
