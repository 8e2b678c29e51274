/*
 * Picks the pair of console devices by whether a terminal session opens, and gives one shared
 * session to both display and keyboard.
 */
#include "platform/terminal/terminal_console.h"

#include <cstdlib>

#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"
#include "platform/terminal/terminal_display.h"
#include "platform/terminal/terminal_session.h"
#include "platform/terminal/tty_keyboard.h"

namespace migra::terminal {

ConsoleDevices open_console_devices() {
  ConsoleDevices devices;
  std::shared_ptr<TerminalSession> session = TerminalSession::open_controlling();
  if (!session) {
    // on_terminal keeps its default of false on this path.
    devices.display = std::make_unique<common::HeadlessDisplay>();
    devices.keyboard = std::make_unique<common::NoKeyboard>();
    return devices;
  }
  const char* term = std::getenv("TERM");
  // An unset TERM counts as an empty name, since a string_view must not be built from a null
  // pointer.
  const TerminalFamily family = family_from_term(term ? std::string_view(term) : "");
  devices.display = std::make_unique<TerminalDisplay>(session);
  devices.keyboard = std::make_unique<TtyKeyboard>(session, family);
  devices.on_terminal = true;
  return devices;
}

}  // namespace migra::terminal
