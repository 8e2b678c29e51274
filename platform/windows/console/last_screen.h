// The end of a program started by double-click: Windows made its console
// window for it alone and closes it as soon as the program ends, so the last
// screen is held until a key is pressed, with the line that says how the run
// ended and how to close the window below the program's last row.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace migra::windows {

// How many processes are attached to this process's console: 1 when the
// window was made for it alone, more when it was started from a console
// program (cmd.exe), 0 without a console.
DWORD processes_on_console();

// Whether the end holds the last screen: the console is this process's alone
// and standard input and output are that console (not redirected). After the
// key wait that follows a fatal report it holds only where there is a closing
// line to show (the report's advice is in it), which the key wait has not
// shown.
bool holds_last_screen(DWORD processes_on_console, bool input_is_console, bool output_is_console,
                       bool ended_in_key_wait, bool has_closing_line);

// The console window's title while the last screen is held.
inline constexpr wchar_t kHeldWindowTitle[] = L"MIGRA - press any key to close this window";
// The last of the held lines.
inline constexpr wchar_t kHeldPrompt[] = L"Press any key to close this window.";

// The rows of `text` in a window `width` columns wide: each as long as it can
// be, broken at a blank, which is dropped (the rows joined by one blank give
// the text back); a word longer than a row is cut. A width below 1 counts as
// 1. No rows for the empty text.
std::vector<std::wstring> wrap_at_blanks(std::wstring_view text, int width);

// The lines shown below the program's last row while the screen is held: the
// closing line (UTF-8, its line end dropped; none where it is empty), wrapped
// at blanks to `width`, then kHeldPrompt.
std::vector<std::wstring> held_lines(std::string_view closing_line, int width);

// Where `lines` held lines go in a window of `rows` rows whose lowest row in
// use is `last_used` (counted from 1; 0 where the window is blank): after one
// blank row below it, the window's contents moved up by `scroll` rows where
// they do not fit below, so that nothing of the program's screen is covered.
// `first_row` is the window row of the first line after that move; where the
// window is too small for them all, the first `left_out` lines are not shown
// (the prompt always is).
struct HeldPlace {
  int scroll = 0;
  int first_row = 1;
  size_t left_out = 0;
};
HeldPlace place_held_lines(int last_used, size_t lines, int rows);

// Shows held_lines() below the program's last row on the console `output`,
// then waits for one key to be pressed on the console input, after dropping
// what was typed before; Ctrl-C counts as a key. The window's title says how
// to close it too; the title and the input mode are put back after.
void hold_last_screen(HANDLE input, HANDLE output, const std::string& closing_line);

}  // namespace migra::windows
