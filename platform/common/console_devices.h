// The console devices of the program, as each host opens them: the display
// and the keyboard of its console (the terminal on POSIX, the console window
// on Windows), or a headless display and a keyboard without keys when the
// process has none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/screen_size.h"
#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::common {

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_console = false;  // the keyboard reads the console
  // The console cannot address the cursor (a POSIX terminal so described):
  // the display writes nothing, and printed text goes to standard output as
  // lines.
  bool line_output = false;
  // The console is too small to draw on, at this size: nothing has been
  // written to it or changed on it, and the display and keyboard are those
  // of no console.
  std::optional<ScreenSize> too_small;
};

// Gives `devices` the display and keyboard of a process without a console.
void use_no_console(ConsoleDevices& devices);

// When the console is too small, the one line that refuses it, ended by
// "\n"; `screen` names the console ("terminal", "console window").
// Otherwise none.
std::optional<std::string> too_small_line(const ConsoleDevices& devices, std::string_view screen);

}  // namespace migra::common
