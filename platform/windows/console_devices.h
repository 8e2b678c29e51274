// The console devices of the program on Windows: the display and the keyboard
// of the process's console, or a headless display and a keyboard without keys
// when the process has none.
#pragma once

#include <memory>

#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::windows {

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_console = false;  // the keyboard reads the console
};

// Opens the console if the process has one; the console is put back when
// both are restored or gone.
ConsoleDevices open_console_devices();

}  // namespace migra::windows
