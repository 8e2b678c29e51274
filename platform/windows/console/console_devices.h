// The console devices of the program on Windows: the display and the keyboard
// of the process's console, or a headless display and a keyboard without keys
// when the process has none.
#pragma once

#include <memory>
#include <optional>

#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::windows {

struct WindowSize {
  int columns = 0;
  int rows = 0;
};

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_console = false;  // the keyboard reads the console
  // The console window is too small to draw on, at this size: nothing has
  // been changed on the console, and the display and keyboard are those of
  // no console.
  std::optional<WindowSize> too_small;
};

// Opens the console if the process has one; the console is put back when
// both are restored or gone. With NO_COLOR set and not empty, the cells keep
// the console's own attribute instead of being given the normal one.
ConsoleDevices open_console_devices();

// When the console window is too small, says so in one line on standard
// error and gives the exit status; otherwise nothing.
std::optional<int> refuse_too_small(const ConsoleDevices& devices);

}  // namespace migra::windows
