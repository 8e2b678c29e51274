/*
 * Builds the display and keyboard for the console in an order that matters: the window is measured
 * first, because its size decides whether the session opens for line output, and that in turn
 * decides which display is made. Display and keyboard then share the one session. Without a
 * session, the devices for no console are used.
 */
#include "platform/windows/console/console_devices.h"

#include <windows.h>

#include <string>

#include "platform/common/headless_display.h"
#include "platform/common/no_color.h"
#include "platform/common/screen_size.h"
#include "platform/windows/console/console_display.h"
#include "platform/windows/console/console_keyboard.h"
#include "platform/windows/console/console_session.h"
#include "platform/windows/usage.h"

namespace migra::windows {

namespace {

// The console window's size, read without changing anything; none when the
// process has no console or it does not tell.
std::optional<common::ScreenSize> console_window_size() {
  HANDLE output =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info;
  const bool told = GetConsoleScreenBufferInfo(output, &info);
  CloseHandle(output);
  // Right and Bottom are inclusive, so a window one cell wide has Right equal to Left; smaller
  // values describe no window.
  if (!told || info.srWindow.Right < info.srWindow.Left ||
      info.srWindow.Bottom < info.srWindow.Top) {
    return std::nullopt;
  }
  // The inclusive edges need the 1 added: Left 0 and Right 79 make 80 columns.
  return common::ScreenSize{info.srWindow.Right - info.srWindow.Left + 1,
                            info.srWindow.Bottom - info.srWindow.Top + 1};
}

}  // namespace

ConsoleDevices open_console_devices() {
  ConsoleDevices devices;
  // A console window too small to draw on gets the texts as lines; its keys
  // are still read.
  const std::optional<common::ScreenSize> size = console_window_size();
  // A size that could not be read does not count as too small; the session then falls back on its
  // own default size.
  if (size && common::screen_too_small(size->columns, size->rows)) {
    devices.too_small = size;
    devices.line_output = true;
  }
  std::shared_ptr<ConsoleSession> session = ConsoleSession::open(devices.line_output);
  if (!session) {
    // The window may have been measured and found too small before the session failed to open, so
    // both marks are withdrawn here.
    devices.line_output = false;
    devices.too_small.reset();
    common::use_no_console(devices);
    return devices;
  }
  if (devices.line_output) {
    devices.display = std::make_unique<common::LineOutputDisplay<ConsoleSession>>(session);
  } else {
    devices.display = std::make_unique<ConsoleDisplay>(session, common::no_color_asked());
  }
  devices.keyboard = std::make_unique<ConsoleKeyboard>(session);
  devices.on_console = true;
  return devices;
}

void tell_too_small(common::ScreenSize size) {
  write_text(GetStdHandle(STD_ERROR_HANDLE), common::too_small_line("window", size));
}

}  // namespace migra::windows
