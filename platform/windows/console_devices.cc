#include "platform/windows/console_devices.h"

#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_keyboard.h"
#include "platform/windows/console_session.h"

namespace migra::windows {

ConsoleDevices open_console_devices() {
  ConsoleDevices devices;
  std::shared_ptr<ConsoleSession> session = ConsoleSession::open();
  if (!session) {
    // on_console keeps its default of false on this path.
    devices.display = std::make_unique<common::HeadlessDisplay>();
    devices.keyboard = std::make_unique<common::NoKeyboard>();
    return devices;
  }
  devices.display = std::make_unique<ConsoleDisplay>(session);
  devices.keyboard = std::make_unique<ConsoleKeyboard>(session);
  devices.on_console = true;
  return devices;
}

}  // namespace migra::windows
