// The console devices of the program: the display and the keyboard of the
// controlling terminal, or a headless display and a keyboard without keys
// when the process has no terminal.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/posix/terminal/terminal_session.h"
#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::terminal {

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_console = false;  // the keyboard reads the controlling terminal
  // The terminal cannot address the cursor: the display writes nothing, and
  // printed text goes to standard output as lines.
  bool line_output = false;
  // The terminal is too small to draw on, at this size: nothing has been
  // written to it or changed on it, and the display and keyboard are those
  // of no terminal.
  std::optional<TerminalSize> too_small;
};

// Whether a terminal of the type TERM names can address the cursor: not when
// TERM is empty, nor for the few types known to have no cursor addressing
// (dumb and its variants, unknown, emacs, the glass and printing terminals).
bool term_addresses_cursor(std::string_view term);

// Opens the controlling terminal if there is one (display and keyboard on it,
// keys decoded for the terminal that TERM names, no colours when NO_COLOR
// asks); otherwise a headless display and a keyboard that never has a key.
// The terminal is put back when both are restored or gone.
ConsoleDevices open_console_devices();

// When the terminal is too small, says so in one line on standard error and
// gives the exit status; otherwise nothing.
std::optional<int> refuse_too_small(const ConsoleDevices& devices);

}  // namespace migra::terminal
