/*
 * Swaps in a display and keyboard that need no console, leaving the line output fields as they
 * were.
 */
#include "platform/common/console_devices.h"

#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"

namespace migra::common {

void use_no_console(ConsoleDevices& devices) {
  devices.display = std::make_unique<HeadlessDisplay>();
  devices.keyboard = std::make_unique<NoKeyboard>();
  devices.on_console = false;
}

}  // namespace migra::common
