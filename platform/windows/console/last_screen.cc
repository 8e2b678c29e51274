#include "platform/windows/console/last_screen.h"

#include <array>

#include "platform/windows/console/key_events.h"

namespace migra::windows {

DWORD processes_on_console() {
  std::array<DWORD, 4> ids{};
  return GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size()));
}

bool holds_last_screen(DWORD processes_on_console, bool input_is_console, bool output_is_console,
                       bool ended_in_key_wait) {
  return processes_on_console == 1 && input_is_console && output_is_console && !ended_in_key_wait;
}

void hold_last_screen(HANDLE input) {
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  // How to close the window is said in its title bar, where it hides none of
  // the last screen; the title is put back once a key has been pressed.
  std::array<wchar_t, 1024> title{};
  const DWORD title_length = GetConsoleTitleW(title.data(), static_cast<DWORD>(title.size()));
  SetConsoleTitleW(kHeldWindowTitle);
  // Ctrl-C as a key, not as a break that would end the program with another
  // exit status.
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(input, mode);
  if (title_length > 0) SetConsoleTitleW(title.data());
}

}  // namespace migra::windows
