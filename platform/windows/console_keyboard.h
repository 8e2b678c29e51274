// The keyboard of the console session: key events read with ReadConsoleInputW
// and mapped to PC key codes, and the Ctrl-Break key from the control
// handler. Never busy-waits: an empty poll that follows an empty poll first
// waits on the input handle for a few milliseconds at most, and a wait for a
// key sleeps until input or a Ctrl-Break comes.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "platform/windows/console_session.h"
#include "runtime/keyboard.h"

namespace migra::windows {

class ConsoleKeyboard : public Keyboard {
 public:
  // How long an empty poll after an empty poll waits for input.
  static constexpr std::chrono::milliseconds kIdleWait{5};

  explicit ConsoleKeyboard(std::shared_ptr<ConsoleSession> session);

  std::optional<Key> poll() override;
  Key wait() override;
  void discard_pending() override;
  // Keys typed for this program stay with it.
  void step_aside() override;
  // A Ctrl-Break that came meanwhile was the other program's.
  void take_back() override;
  void restore() override;

 private:
  // Takes every input event that is there now, without waiting.
  void read_available();
  // Waits until input or a Ctrl-Break comes, at most `ms` milliseconds.
  void wait_input(DWORD ms);

  std::shared_ptr<ConsoleSession> session_;
  std::deque<Key> keys_;
  bool last_poll_empty_ = false;
};

}  // namespace migra::windows
