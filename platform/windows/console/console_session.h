// The console the program runs on: opened, measured, its input mode set for
// the program's lifetime and its cursor hidden (but for line output). A
// display that watches resizes has the window's size changes come as input
// events (ENABLE_WINDOW_INPUT), which the keyboard notes here and the display
// takes. Every change made to the
// console pushes its undo; the undos run in reverse, once, at restore() or
// destruction, and restore_console_from_handler() puts the console back from
// the control handler's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/display.h"

namespace migra::windows {

// The input mode the program reads keys in: no processing (so Ctrl-C is a
// key), no line editing, no echo, no mouse, window or VT input; with
// `window_input`, the buffer's size changes as events.
DWORD program_input_mode(DWORD mode, bool window_input = false);

class ConsoleSession {
 public:
  // The process's console (CONIN$ and CONOUT$); null when it has none or its
  // modes cannot be set. For line output (`lines`) the cursor stays as it
  // is, shown where the lines are written.
  static std::shared_ptr<ConsoleSession> open(bool lines = false);

  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  HANDLE input() const { return input_; }
  HANDLE output() const { return output_; }
  // The window's size at start, the screen's; 80 by 25 when the console does
  // not tell.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The window's size as last measured (at start, on taking the console
  // back, by measure_window()).
  int window_columns() const { return window_columns_; }
  int window_rows() const { return window_rows_; }
  // Reads the window's place and size anew: the screen's cells follow the
  // window's top left. False (nothing changed) when the console does not tell.
  bool measure_window();
  // Where the cursor stood at start, in the window.
  Position cursor_at_start() const { return start_; }
  // The attribute the console wrote text in at start; the normal one when
  // the console does not tell.
  WORD attribute_at_start() const { return attribute_; }
  // The buffer cell of a window position.
  COORD cell(int row, int column) const;

  // Hides the cursor (the shape of the start comes back at restore).
  void hide_cursor();
  // The console's own modes back, the cursor shown with the normal shape
  // (for line output, left as it is), while another program uses the
  // console.
  void step_aside();
  struct Return {
    std::optional<Position> cursor;  // where the cursor stands now, in the window
    bool size_changed = false;       // the window's size is not the one at start
  };
  // The program's modes again after the other program, the cursor hidden
  // (shown for line output);
  // the window is measured anew (it may have moved in the buffer).
  Return take_back();

  // Has the console report each change of its buffer's size as an input
  // event from now until stop_watching_resizes() or restore(); false for
  // line output or when the mode cannot be set.
  bool watch_resizes();
  void stop_watching_resizes();
  // The keyboard read such an event (noted only while resizes are watched).
  void note_resize();
  // Whether one was noted and not yet taken; take_resize() also forgets it.
  bool resize_noted() const { return resize_noted_; }
  bool take_resize();

  // Line output from now on, as for a window too small at start: the cursor
  // shown again in the shape of the start, and left so.
  void go_over_to_lines();

  // Adds the undo of a change just made to the console.
  void push_undo(std::function<void()> undo);
  // Runs the undos in reverse order; later calls do nothing.
  void restore();

 private:
  ConsoleSession(HANDLE input, HANDLE output, bool lines);
  bool start();
  // Reads the window's place and size; false when the console does not tell.
  bool read_window(SMALL_RECT& window, COORD& cursor, WORD* attribute = nullptr) const;
  // measure_window(), and where the cursor stands in the buffer.
  bool measure_window(COORD& cursor);

  HANDLE input_;
  HANDLE output_;
  bool lines_;
  DWORD saved_input_mode_ = 0;
  CONSOLE_CURSOR_INFO saved_cursor_{};
  int left_ = 0;
  int top_ = 0;
  int columns_ = 80;
  int rows_ = 25;
  int window_columns_ = 80;
  int window_rows_ = 25;
  bool watching_resizes_ = false;
  bool resize_noted_ = false;
  Position start_;
  WORD attribute_ = kNormalAttribute;
  std::vector<std::function<void()>> undo_;
  bool restored_ = false;
};

// Puts the console of the open session back (its input mode and cursor)
// using only state prepared in advance; for the control handler. Does its
// work at most once.
void restore_console_from_handler();

}  // namespace migra::windows
