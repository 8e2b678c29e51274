#include "platform/windows/console/last_screen.h"

#include <algorithm>
#include <array>

#include "platform/windows/console/key_events.h"
#include "platform/windows/text.h"

namespace migra::windows {

DWORD processes_on_console() {
  std::array<DWORD, 4> ids{};
  return GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size()));
}

bool holds_last_screen(DWORD processes_on_console, bool input_is_console, bool output_is_console,
                       bool ended_in_key_wait, bool has_closing_line) {
  return processes_on_console == 1 && input_is_console && output_is_console &&
         (!ended_in_key_wait || has_closing_line);
}

std::vector<std::wstring> wrap_at_blanks(std::wstring_view text, int width) {
  const size_t room = static_cast<size_t>(std::max(width, 1));
  std::vector<std::wstring> rows;
  while (!text.empty()) {
    if (text.size() <= room) {
      rows.emplace_back(text);
      break;
    }
    // The last blank that leaves the row within the width; a word longer
    // than a row is cut where the row ends.
    const size_t blank = text.rfind(L' ', room);
    if (blank == std::wstring_view::npos || blank == 0) {
      rows.emplace_back(text.substr(0, room));
      text.remove_prefix(room);
    } else {
      rows.emplace_back(text.substr(0, blank));
      text.remove_prefix(blank + 1);
    }
  }
  return rows;
}

std::vector<std::wstring> held_lines(std::string_view closing_line, int width) {
  if (closing_line.ends_with('\n')) closing_line.remove_suffix(1);
  std::vector<std::wstring> lines = wrap_at_blanks(wide_from_utf8(closing_line), width);
  for (std::wstring& row : wrap_at_blanks(kHeldPrompt, width)) lines.push_back(std::move(row));
  return lines;
}

HeldPlace place_held_lines(int last_used, size_t lines, int rows) {
  HeldPlace place;
  rows = std::max(rows, 1);
  const size_t room = static_cast<size_t>(rows);
  if (lines > room) {
    place.left_out = lines - room;
    lines = room;
  }
  // One blank row between the program's screen and the lines.
  place.first_row = last_used > 0 ? last_used + 2 : 1;
  const int last_row = place.first_row + static_cast<int>(lines) - 1;
  if (last_row > rows) {
    place.scroll = last_row - rows;
    place.first_row -= place.scroll;
  }
  return place;
}

namespace {

// The lowest row of the window (counted from 1) with a character other than
// a blank anywhere in the buffer's width; 0 where there is none.
int last_used_row(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  std::vector<wchar_t> cells(static_cast<size_t>(std::max<SHORT>(info.dwSize.X, 1)));
  for (int row = rows; row >= 1; --row) {
    DWORD got = 0;
    const COORD at{0, static_cast<SHORT>(info.srWindow.Top + row - 1)};
    if (!ReadConsoleOutputCharacterW(output, cells.data(), static_cast<DWORD>(cells.size()), at,
                                     &got)) {
      // Not known: the lines go below the whole window.
      return rows;
    }
    const auto end = cells.begin() + std::min<DWORD>(got, static_cast<DWORD>(cells.size()));
    if (std::any_of(cells.begin(), end, [](wchar_t c) { return c != L' ' && c != L'\0'; })) {
      return row;
    }
  }
  return 0;
}

// Moves the window's contents up by `rows` rows: the window goes down the
// buffer as far as the buffer reaches below it (what it leaves stays in the
// buffer above), and the buffer scrolls up by the rest. The window's top
// after the move.
SHORT move_contents_up(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info, int rows) {
  SMALL_RECT window = info.srWindow;
  const int below = info.dwSize.Y - 1 - window.Bottom;
  const int down = std::clamp(rows, 0, std::max(below, 0));
  if (down > 0) {
    window.Top = static_cast<SHORT>(window.Top + down);
    window.Bottom = static_cast<SHORT>(window.Bottom + down);
    if (!SetConsoleWindowInfo(output, TRUE, &window)) window = info.srWindow;
  }
  const int rest = rows - (window.Top - info.srWindow.Top);
  if (rest > 0) {
    const SMALL_RECT buffer{0, static_cast<SHORT>(rest), static_cast<SHORT>(info.dwSize.X - 1),
                            static_cast<SHORT>(info.dwSize.Y - 1)};
    // The rows brought in take the colours of the window's last cell, which
    // are the screen's, not the console's own.
    WORD attribute = info.wAttributes;
    DWORD got = 0;
    ReadConsoleOutputAttribute(output, &attribute, 1,
                               COORD{info.srWindow.Right, info.srWindow.Bottom}, &got);
    CHAR_INFO fill{};
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = got == 1 ? attribute : info.wAttributes;
    ScrollConsoleScreenBufferW(output, &buffer, nullptr, COORD{0, 0}, &fill);
  }
  return window.Top;
}

// Writes the held lines below the program's last row, the cursor after the
// last of them. The cells keep their colours: the rows below the program's
// are blank in the screen's colours.
void show_held_lines(HANDLE output, const std::string& closing_line) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows < 1 || columns < 1) return;
  const std::vector<std::wstring> lines = held_lines(closing_line, columns);
  const HeldPlace place = place_held_lines(last_used_row(output, info), lines.size(), rows);
  const SHORT top =
      place.scroll > 0 ? move_contents_up(output, info, place.scroll) : info.srWindow.Top;
  COORD at{info.srWindow.Left, static_cast<SHORT>(top + place.first_row - 1)};
  for (size_t i = place.left_out; i < lines.size(); ++i) {
    DWORD put = 0;
    WriteConsoleOutputCharacterW(output, lines[i].data(), static_cast<DWORD>(lines[i].size()), at,
                                 &put);
    if (i + 1 < lines.size()) ++at.Y;
  }
  at.X = static_cast<SHORT>(
      info.srWindow.Left + std::min<size_t>(lines.back().size(), static_cast<size_t>(columns - 1)));
  SetConsoleCursorPosition(output, at);
}

}  // namespace

void hold_last_screen(HANDLE input, HANDLE output, const std::string& closing_line) {
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return;
  show_held_lines(output, closing_line);
  // The title bar says it too; it is put back once a key has been pressed.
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
