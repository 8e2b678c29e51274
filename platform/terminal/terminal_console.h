// The console devices of the program: the display and the keyboard of the
// controlling terminal, or a headless display and a keyboard without keys
// when the process has no terminal.
#pragma once

#include <memory>

#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::terminal {

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_terminal = false;  // the keyboard reads the controlling terminal
};

// Opens the controlling terminal if there is one (display and keyboard on it,
// keys decoded for the terminal that TERM names); otherwise a headless
// display and a keyboard that never has a key. The terminal is put back when
// both are restored or gone.
ConsoleDevices open_console_devices();

}  // namespace migra::terminal
