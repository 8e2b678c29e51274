/*
 * Gathers keys from two sources, Ctrl-Breaks and console input records, into one queue, and hands
 * them out from its front. read_available() is the one place that fills the queue, so poll() and
 * the waiting methods call it before they look. Size changes met on the way go to the session
 * instead.
 */
#include "platform/windows/console/console_keyboard.h"

#include <array>

#include "platform/windows/console/key_events.h"
#include "platform/windows/control_events.h"

namespace migra::windows {

ConsoleKeyboard::ConsoleKeyboard(std::shared_ptr<ConsoleSession> session)
    : session_(std::move(session)) {}

// Ctrl-Breaks are queued ahead of the keys read in the same call.
void ConsoleKeyboard::read_available() {
  while (take_break_key()) keys_.push_back(kCtrlBreak);
  std::array<INPUT_RECORD, 64> records;
  for (;;) {
    DWORD waiting = 0;
    // The count is asked first because ReadConsoleInputW blocks on an empty buffer. With 150
    // records waiting, the loop reads 64, 64 and 22, then finds none and returns.
    if (!GetNumberOfConsoleInputEvents(session_->input(), &waiting) || waiting == 0) return;
    DWORD got = 0;
    if (!ReadConsoleInputW(session_->input(), records.data(), static_cast<DWORD>(records.size()),
                           &got) ||
        got == 0) {
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) session_->note_resize();
      if (records[i].EventType != KEY_EVENT) continue;
      for (const Key& key : keys_from_event(records[i].Event.KeyEvent)) keys_.push_back(key);
    }
  }
}

void ConsoleKeyboard::wait_input() {
  const HANDLE handles[] = {session_->input(), break_event()};
  // FALSE makes either handle enough to end the wait.
  WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

std::optional<Key> ConsoleKeyboard::poll() {
  read_available();
  if (keys_.empty()) return std::nullopt;
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void ConsoleKeyboard::idle() {
  read_available();
  // The events behind a queued key or a noted resize are already out of the console's buffer, so
  // they would not end the wait below.
  if (!keys_.empty() || session_->resize_noted()) return;
  wait_input();
  // A resize that ended the wait is noted for the display's next look.
  read_available();
}

Key ConsoleKeyboard::wait() {
  for (;;) {
    read_available();
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    // Input may give no key at all, so the loop reads again after the wait instead of expecting
    // one.
    wait_input();
  }
}

std::optional<Key> ConsoleKeyboard::wait_unless_resized() {
  for (;;) {
    read_available();
    // A resize is followed before the keys after it.
    if (session_->resize_noted()) return std::nullopt;
    if (!keys_.empty()) {
      const Key key = keys_.front();
      keys_.pop_front();
      return key;
    }
    wait_input();
  }
}

// Pending keys can sit in three places: the console's buffer, the Ctrl-Break count and the queue.
void ConsoleKeyboard::discard_pending() {
  FlushConsoleInputBuffer(session_->input());
  discard_break_keys();
  keys_.clear();
}

// Moves what is typed so far into the queue, out of the buffer the other program will read.
void ConsoleKeyboard::step_aside() { read_available(); }

void ConsoleKeyboard::take_back() { discard_break_keys(); }

void ConsoleKeyboard::restore() { session_->restore(); }

}  // namespace migra::windows
