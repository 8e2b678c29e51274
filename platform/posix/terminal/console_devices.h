// The console devices of the program on a POSIX host: the display and the
// keyboard of the controlling terminal, or those of no console when the
// process has no terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/console_devices.h"

namespace migra::terminal {

using common::ConsoleDevices;

// Whether a terminal of the type TERM names can address the cursor: not when
// TERM is empty, nor for the few types known to have no cursor addressing
// (dumb and its variants, unknown, emacs, the glass and printing terminals).
bool term_addresses_cursor(std::string_view term);

// Opens the controlling terminal if there is one and the process is in its
// foreground process group (display and keyboard on it, keys decoded for the
// terminal that TERM names, no colours when NO_COLOR asks); otherwise a
// headless display and a keyboard that never has a key, with line output
// when the terminal is another group's. The terminal is put back when both
// are restored or gone.
ConsoleDevices open_console_devices();

// `text` as it goes to `fd`: where that is a terminal too small to draw on
// (and able to address the cursor, as TERM says),
// with its lines broken at blanks before the terminal's last column, as the
// console's lines are; elsewhere unchanged.
std::string lines_for_terminal(int fd, std::string_view text);

// Says in one line on standard error that the terminal, of this size, is
// too small to draw on, so that the texts come as lines.
void tell_too_small(common::ScreenSize size);

}  // namespace migra::terminal
