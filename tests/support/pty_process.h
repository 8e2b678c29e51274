// Running a built executable on a pseudo-terminal whose screen is a real
// terminal emulator (libvterm): the test types keys, waits for the screen to
// show something, and reads it back cell by cell with colours and the cursor.
//
// Only the test binaries that link libvterm get the implementation
// (support/pty_process.cc).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/display.h"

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

struct PtyProcessSpec {
  std::string program;           // absolute path
  std::vector<std::string> args; // arguments after the program's name
  std::string directory;         // working directory
  std::vector<std::string> env;  // the whole environment, NAME=value
  int columns = 80;
  int rows = 25;
  // What the terminal already shows when the program starts (as a shell
  // left it): fed to the emulator only.
  std::string screen_before;
  // Keys typed on the terminal before the program starts.
  std::string typed_ahead;
  // When not empty, standard input comes from / standard output goes to this
  // file instead of the terminal.
  std::string input_file;
  std::string output_file;
};

// The program runs with the pseudo-terminal as its controlling terminal, in
// a session of its own. Every wait is bounded; none of them is an assertion.
class PtyProcess {
 public:
  static constexpr std::chrono::milliseconds kWait{10000};

  // Starts the program; throws when the terminal or the process cannot be
  // made.
  explicit PtyProcess(const PtyProcessSpec& spec);
  // Kills the program if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Types bytes on the terminal's keyboard.
  void type(std::string_view keys);
  // Reads output into the screen until `done` holds of it (true), or the time
  // is up or the program has ended and all its output is in (false).
  bool wait_for(const std::function<bool(const EmulatedScreen&)>& done,
                std::chrono::milliseconds limit = kWait);
  // Reads output until none has come for `quiet`; false when output was
  // still coming at `limit`.
  bool settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
              std::chrono::milliseconds limit = kWait);
  // Waits for the program's end and reads all its output; false when it is
  // still running at `limit`.
  bool wait_exit(std::chrono::milliseconds limit = kWait);

  bool exited() const { return exited_; }
  // The exit status, or -1 when it did not exit normally (or not yet).
  int exit_status() const { return exit_status_; }
  // The signal that ended it, or 0.
  int exit_signal() const { return exit_signal_; }

  const EmulatedScreen& screen() const { return screen_; }
  // Every byte the terminal received so far, in order (echoes included).
  const std::string& output() const { return output_; }
  // The terminal's modes as they are now, and as they were when the program
  // started.
  termios terminal_modes() const;
  const termios& modes_at_start() const { return modes_at_start_; }

 private:
  // What the terminal has received, waiting at most `timeout` for it.
  std::string read_some(std::chrono::milliseconds timeout);
  // Reads what is there into the screen; false when nothing came.
  bool pump(std::chrono::milliseconds timeout);
  // Shows bytes on the screen and sends the terminal's answers back.
  void take(std::string_view bytes);
  void reap(bool block);
  // After the end: reads until everything the program wrote is in.
  void drain();

  EmulatedScreen screen_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  bool drained_ = false;
  int exit_status_ = -1;
  int exit_signal_ = 0;
  std::string output_;
  termios modes_at_start_{};
};

}  // namespace migra::testing
