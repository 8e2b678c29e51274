#include "platform/common/console_devices.h"

#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"

namespace migra::common {

void use_no_console(ConsoleDevices& devices) {
  devices.display = std::make_unique<HeadlessDisplay>();
  devices.keyboard = std::make_unique<NoKeyboard>();
  devices.on_console = false;
}

std::optional<std::string> too_small_line(const ConsoleDevices& devices, std::string_view screen) {
  if (!devices.too_small) return std::nullopt;
  return screen_too_small_message(screen, devices.too_small->columns, devices.too_small->rows) +
         "\n";
}

}  // namespace migra::common
