// The console devices of the program on Windows: the display and the keyboard
// of the process's console, or those of no console when the process has none.
// A console window always addresses the cursor: no line output.
#pragma once

#include <optional>

#include "platform/common/console_devices.h"

namespace migra::windows {

using common::ConsoleDevices;

// Opens the console if the process has one; the console is put back when
// both are restored or gone. With NO_COLOR set and not empty, the cells keep
// the console's own attribute instead of being given the normal one.
ConsoleDevices open_console_devices();

// When the console window is too small, says so in one line on standard
// error and gives the exit status; otherwise nothing.
std::optional<int> refuse_too_small(const ConsoleDevices& devices);

}  // namespace migra::windows
