/*
 * Holds the console's two handles, records how it stood, and changes it for the program. open()
 * builds the session and start() reads the old state before changing it, pushing an undo after a
 * change; restore() runs these undos, at the latest from the destructor. step_aside() and
 * take_back() switch modes in between without touching the undo list. The screen's size stays as
 * at start, while the window's place and size are measured anew. The control handler has its own
 * way back through HandlerState, which needs no session object.
 */
#include "platform/windows/console/console_session.h"

#include <algorithm>
#include <atomic>
#include <optional>

namespace migra::windows {

namespace {

// The cursor's normal shape: an underline, a quarter of the cell.
constexpr DWORD kNormalCursorSize = 25;

// What the control handler needs to put the console back.
struct HandlerState {
  // Guards the plain fields below: they are filled in before it becomes true, so a handler thread
  // that sees true sees them complete.
  std::atomic<bool> armed{false};
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

HandlerState& handler_state() {
  static HandlerState state;
  return state;
}

HANDLE open_console(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// Bits not named here stay as the console had them: 0x1F7 becomes 0x1E0, or 0x1E8 with
// window_input.
DWORD program_input_mode(DWORD mode, bool window_input) {
  mode &=
      ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                          ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  return window_input ? mode | ENABLE_WINDOW_INPUT : mode;
}

std::shared_ptr<ConsoleSession> ConsoleSession::open(bool lines) {
  HANDLE input = open_console(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE output = open_console(L"CONOUT$");
  if (output == INVALID_HANDLE_VALUE) {
    // No session owns the input handle yet, so it is closed by hand; once the session exists, its
    // destructor closes both, also when start() fails.
    CloseHandle(input);
    return nullptr;
  }
  std::shared_ptr<ConsoleSession> session(new ConsoleSession(input, output, lines));
  if (!session->start()) return nullptr;
  return session;
}

ConsoleSession::ConsoleSession(HANDLE input, HANDLE output, bool lines)
    : input_(input), output_(output), lines_(lines) {}

ConsoleSession::~ConsoleSession() {
  restore();
  CloseHandle(input_);
  CloseHandle(output_);
}

// On false, the caller's window, cursor and attribute are left untouched.
bool ConsoleSession::read_window(SMALL_RECT& window, COORD& cursor, WORD* attribute) const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return false;
  if (info.srWindow.Right < info.srWindow.Left || info.srWindow.Bottom < info.srWindow.Top) {
    return false;
  }
  window = info.srWindow;
  cursor = info.dwCursorPosition;
  if (attribute) *attribute = info.wAttributes;
  return true;
}

bool ConsoleSession::start() {
  if (!GetConsoleMode(input_, &saved_input_mode_)) return false;
  if (!GetConsoleCursorInfo(output_, &saved_cursor_)) {
    saved_cursor_ = CONSOLE_CURSOR_INFO{kNormalCursorSize, TRUE};
  }
  SMALL_RECT window;
  COORD cursor;
  if (read_window(window, cursor, &attribute_)) {
    left_ = window.Left;
    top_ = window.Top;
    columns_ = window.Right - window.Left + 1;
    rows_ = window.Bottom - window.Top + 1;
    // The cursor may stand outside the visible window, hence the clamp. With the window's top at
    // buffer row 100 and 25 rows, a cursor at 110 gives row 11, while one at 130 would give 31 and
    // becomes 25.
    start_.row = std::clamp(cursor.Y - top_ + 1, 1, rows_);
    start_.column = std::clamp(cursor.X - left_ + 1, 1, columns_);
  } else {
    columns_ = 80;
    rows_ = 25;
  }
  window_columns_ = columns_;
  window_rows_ = rows_;

  // A failure here leaves no undo behind, as the mode was not changed.
  if (!SetConsoleMode(input_, program_input_mode(saved_input_mode_))) return false;
  push_undo([this] { SetConsoleMode(input_, saved_input_mode_); });
  HandlerState& state = handler_state();
  state.input = input_;
  state.output = output_;
  state.input_mode = saved_input_mode_;
  state.cursor = saved_cursor_;
  // Armed last, once the fields above are set.
  state.armed = true;
  // Undos run backwards: the cursor comes back first, then the handler is disarmed, then the input
  // mode returns.
  push_undo([] { handler_state().armed = false; });

  if (!lines_) {
    hide_cursor();
    push_undo([this] { SetConsoleCursorInfo(output_, &saved_cursor_); });
  }
  return true;
}

// Window positions count from 1 and buffer cells from 0: with left_ 0 and top_ 100, row 1, column
// 1 is the cell X 0, Y 100.
COORD ConsoleSession::cell(int row, int column) const {
  return COORD{static_cast<SHORT>(left_ + column - 1), static_cast<SHORT>(top_ + row - 1)};
}

void ConsoleSession::hide_cursor() {
  CONSOLE_CURSOR_INFO hidden = saved_cursor_;
  // The console takes cursor sizes from 1 to 100 only, so a zero would make the call fail and
  // leave the cursor visible.
  if (hidden.dwSize == 0) hidden.dwSize = kNormalCursorSize;
  hidden.bVisible = FALSE;
  SetConsoleCursorInfo(output_, &hidden);
}

void ConsoleSession::step_aside() {
  SetConsoleMode(input_, saved_input_mode_);
  if (lines_) return;  // the cursor was never hidden
  const CONSOLE_CURSOR_INFO shown{kNormalCursorSize, TRUE};
  SetConsoleCursorInfo(output_, &shown);
}

ConsoleSession::Return ConsoleSession::take_back() {
  Return back;
  // Built from the saved mode, not from whatever the other program left, and with resize events on
  // again if they were watched.
  SetConsoleMode(input_, program_input_mode(saved_input_mode_, watching_resizes_));
  if (!lines_) hide_cursor();
  COORD cursor;
  // Without a measurement the caller gets no cursor and no size change.
  if (!measure_window(cursor)) return back;
  // Compared with the size at start, not the last measured one: a window that began at 80 by 25
  // and is now 100 by 25 counts as changed each time.
  back.size_changed = window_columns_ != columns_ || window_rows_ != rows_;
  // Not clamped, unlike the position at start, so it can lie outside the window.
  back.cursor = Position{cursor.Y - top_ + 1, cursor.X - left_ + 1};
  return back;
}

bool ConsoleSession::measure_window() {
  COORD cursor;
  return measure_window(cursor);
}

bool ConsoleSession::measure_window(COORD& cursor) {
  SMALL_RECT window;
  if (!read_window(window, cursor)) return false;
  left_ = window.Left;
  top_ = window.Top;
  window_columns_ = window.Right - window.Left + 1;
  window_rows_ = window.Bottom - window.Top + 1;
  return true;
}

bool ConsoleSession::watch_resizes() {
  if (restored_ || lines_) return false;
  if (watching_resizes_) return true;
  if (!SetConsoleMode(input_, program_input_mode(saved_input_mode_, true))) return false;
  watching_resizes_ = true;
  return true;
}

void ConsoleSession::stop_watching_resizes() {
  // Forgotten even if watching had already ended, so no old resize is taken later.
  resize_noted_ = false;
  if (!watching_resizes_) return;
  watching_resizes_ = false;
  // After restore() the console has its own mode again, which must not be overwritten.
  if (!restored_) SetConsoleMode(input_, program_input_mode(saved_input_mode_));
}

void ConsoleSession::note_resize() {
  if (watching_resizes_) resize_noted_ = true;
}

bool ConsoleSession::take_resize() {
  const bool noted = resize_noted_;
  resize_noted_ = false;
  return noted;
}

void ConsoleSession::go_over_to_lines() {
  if (lines_) return;
  stop_watching_resizes();
  lines_ = true;
  // The cursor's undo stays in the list and later just sets the same shape again.
  if (!restored_) SetConsoleCursorInfo(output_, &saved_cursor_);
}

void ConsoleSession::push_undo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

void ConsoleSession::restore() {
  if (restored_) return;
  // Set before the undos run, so a call made from within one returns at once.
  restored_ = true;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  undo_.clear();
}

void restore_console_from_handler() {
  HandlerState& state = handler_state();
  bool armed = true;
  // The exchange lets one caller through per arming; before start() has armed it, or after
  // restore() has disarmed it, nothing is done.
  if (!state.armed.compare_exchange_strong(armed, false)) return;
  SetConsoleMode(state.input, state.input_mode);
  SetConsoleCursorInfo(state.output, &state.cursor);
}

}  // namespace migra::windows
