// The console devices of the program on Windows: the display and the keyboard
// of the process's console, or those of no console when the process has none.
// A console window always addresses the cursor: line output only when it is
// too small to draw on.
#pragma once

#include "platform/common/console_devices.h"

namespace migra::windows {

using common::ConsoleDevices;

// Opens the console if the process has one; the console is put back when
// both are restored or gone. With NO_COLOR set and not empty, the cells keep
// the console's own attribute instead of being given the normal one.
ConsoleDevices open_console_devices();

// Says in one line on standard error that the console window, of this size,
// is too small to draw on, so that the texts come as lines.
void tell_too_small(common::ScreenSize size);

}  // namespace migra::windows
