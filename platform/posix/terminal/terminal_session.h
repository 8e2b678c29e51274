// The terminal the program runs on: opened, measured, asked where its cursor
// stands, and put in raw mode for the program's lifetime. Every change made to
// the terminal pushes its undo; the undos run in reverse, once, at restore()
// or destruction, or from a signal handler through
// restore_terminal_signal_safe().
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/screen_size.h"
#include "runtime/display.h"

namespace migra::terminal {

class TerminalSession {
 public:
  struct Options {
    // How long to wait for the answer to the cursor position query. A
    // terminal answers within milliseconds; the margin is for a loaded
    // machine or a slow link, and costs a wait only on a terminal that never
    // answers. A later answer is taken out of the keys.
    std::chrono::milliseconds cursor_reply_timeout{250};
    // How long after a query its answer is waited for when the program ends
    // before it has come: an answer that came after the end would stand at
    // the shell's prompt. Not waited for from a terminal that has answered
    // nothing for longer than this.
    std::chrono::milliseconds cursor_answer_limit{1000};
    // Whether the terminal is asked at all: one that cannot address the
    // cursor is sent nothing.
    bool ask_cursor = true;
  };

  // The controlling terminal (/dev/tty); null when the process has none or it
  // cannot be put in raw mode.
  static std::shared_ptr<TerminalSession> open_controlling(Options options);
  static std::shared_ptr<TerminalSession> open_controlling() { return open_controlling(Options{}); }
  // A terminal already open on `fd`, closed at destruction when `owns_fd`.
  // Null (and `fd` left open) when it is not a terminal or raw mode fails.
  static std::shared_ptr<TerminalSession> open_fd(int fd, bool owns_fd, Options options);
  static std::shared_ptr<TerminalSession> open_fd(int fd, bool owns_fd) {
    return open_fd(fd, owns_fd, Options{});
  }

  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  int fd() const { return fd_; }
  // The size at start; 80 by 25 when the terminal does not tell.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Where the cursor stood at start; row 1, column 1 when the terminal did
  // not answer.
  Position cursor_at_start() const { return cursor_; }
  bool cursor_reported() const { return cursor_reported_; }
  // Whether the terminal was asked where its cursor stands (an answer may
  // still come among the keys).
  bool cursor_asked() const { return options_.ask_cursor; }
  // The answers to cursor queries that have not come yet.
  int cursor_answers_due() const { return answers_due_; }
  // A late answer has come among the keys.
  void cursor_answer_taken();
  // The bytes that came before and around the cursor report: keys typed
  // ahead, in order. Handed out once.
  std::string take_typed_ahead();

  // Adds the undo of a change just made to the terminal.
  void push_undo(std::function<void()> undo);
  // Runs the undos in reverse order; later calls do nothing. An answer to a
  // cursor query still due is first waited for (bounded) and taken away.
  void restore();
  // Whether restore_terminal_signal_safe() put this session's terminal back.
  bool restored_by_signal() const;

  // Puts the terminal's modes of the start back while another program uses
  // the terminal.
  void step_aside();
  struct Return {
    Position cursor;               // where the cursor stands now
    bool cursor_reported = false;  // whether the terminal answered
    bool size_changed = false;     // its size is not the one at start
  };
  // Raw mode again after the other program; asks the size, and the cursor
  // position anew where the size is the same (a screen of another size is
  // drawn anew from its top). Keys typed meanwhile are kept for
  // take_typed_ahead().
  Return take_back();

  // The terminal is asked nothing more (its screen gets lines now).
  void stop_asking_cursor() { options_.ask_cursor = false; }

  // Notes each change of the window's size (SIGWINCH) from now until
  // stop_watching_resizes() or restore(): the handler only writes a byte to
  // a pipe, whose read end (resize_fd()) a key wait polls with the terminal.
  // False (and nothing noted) where the pipe or the handler cannot be had.
  bool watch_resizes();
  void stop_watching_resizes();
  // The pipe's read end; -1 when no resize is watched.
  int resize_fd() const;
  // Whether the window's size changed since the last call; empties the pipe.
  bool take_resize();

  // The bytes the signal-safe restore writes to the terminal before it puts
  // the modes back (the display's reset); kept in static storage.
  void set_signal_reset_output(std::string_view bytes);

 private:
  TerminalSession(int fd, bool owns_fd);
  bool start(const Options& options);
  void read_size();
  void ask_cursor(std::chrono::milliseconds timeout);
  // Waits until the answers due have come, at most until the last query's
  // answer limit, and takes them away with any keys around them.
  void take_answers_due();

  int fd_;
  bool owns_fd_;
  Options options_;
  termios saved_{};
  termios raw_{};
  bool stepped_aside_ = false;
  int id_ = 0;
  int columns_ = 80;
  int rows_ = 25;
  Position cursor_;
  bool cursor_reported_ = false;
  std::string typed_ahead_;
  int answers_due_ = 0;
  bool ever_answered_ = false;
  std::chrono::steady_clock::time_point first_query_{};
  std::chrono::steady_clock::time_point last_query_{};
  std::vector<std::function<void()>> undo_;
  bool restored_ = false;
};

// The size the terminal on `fd` tells; none when it does not.
std::optional<common::ScreenSize> terminal_size(int fd);
// The size of the controlling terminal, read without changing anything; none
// when there is no controlling terminal or it does not tell.
std::optional<common::ScreenSize> controlling_terminal_size();

// Puts the registered terminal back (the display's reset bytes, then the saved
// modes) using only write() and tcsetattr() on state prepared in advance.
// For a SIGTERM or SIGHUP handler; does its work at most once, and the
// session's own restore() then leaves the terminal alone.
void restore_terminal_signal_safe();

// Finds a cursor position report (ESC [ row ; column R) in `input`. On success
// sets the position and the report's offset and length.
bool find_cursor_report(std::string_view input, Position& position, size_t& offset, size_t& length);

}  // namespace migra::terminal
