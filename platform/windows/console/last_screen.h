// The end of a program started by double-click: Windows made its console
// window for it alone and closes it as soon as the program ends, so the last
// screen is held until a key is pressed.
#pragma once

#include <windows.h>

namespace migra::windows {

// How many processes are attached to this process's console: 1 when the
// window was made for it alone, more when it was started from a console
// program (cmd.exe), 0 without a console.
DWORD processes_on_console();

// Whether the end holds the last screen: the console is this process's alone,
// standard input and output are that console (not redirected), and the run
// has not already ended waiting for a key (after a fatal report).
bool holds_last_screen(DWORD processes_on_console, bool input_is_console, bool output_is_console,
                       bool ended_in_key_wait);

// The console window's title while the last screen is held.
inline constexpr wchar_t kHeldWindowTitle[] = L"MIGRA - press any key to close this window";

// Waits for one key to be pressed on the console input, after dropping what
// was typed before; Ctrl-C counts as a key. The window's title says so; it
// and the input mode are put back after.
void hold_last_screen(HANDLE input);

}  // namespace migra::windows
