// The console devices of the program, as each host opens them: the display
// and the keyboard of its console (the terminal on POSIX, the console window
// on Windows), or a headless display and a keyboard without keys when the
// process has none.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/common/screen_size.h"
#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::common {

struct ConsoleDevices {
  std::unique_ptr<migra::Display> display;
  std::unique_ptr<migra::Keyboard> keyboard;
  bool on_console = false;  // the keyboard reads the console
  // The console cannot address the cursor (a POSIX terminal so described)
  // or is too small to draw on: the display writes nothing, and printed text
  // goes to standard output as lines. Keys are still read from the console.
  bool line_output = false;
  // The console is too small to draw on, at this size: it gets line output.
  std::optional<ScreenSize> too_small;
  // The width of the terminal while it gets line output for being too small
  // to draw on (at start, or once its window has become so), 0 otherwise or
  // where it is not known: lines to it break at blanks before its last
  // column. Asked at each write; none: never.
  std::function<int()> line_columns;
};

// Gives `devices` the display and keyboard of a process without a console.
void use_no_console(ConsoleDevices& devices);

}  // namespace migra::common
