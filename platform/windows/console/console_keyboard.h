// The keyboard of the console session: key events read with ReadConsoleInputW
// and mapped to PC key codes, and the Ctrl-Break key from the control
// handler. Waiting costs nothing: idle() and wait() sleep on the input handle
// until input or a Ctrl-Break comes. A change of the buffer's size among the
// events is noted in the session, for the display (idle() and
// wait_unless_resized() end for it).
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "platform/windows/console/console_session.h"
#include "runtime/keyboard.h"

namespace migra::windows {

class ConsoleKeyboard : public Keyboard {
 public:
  explicit ConsoleKeyboard(std::shared_ptr<ConsoleSession> session);

  std::optional<Key> poll() override;
  void idle() override;
  Key wait() override;
  std::optional<Key> wait_unless_resized() override;
  void discard_pending() override;
  // Keys typed for this program stay with it.
  void step_aside() override;
  // A Ctrl-Break that came meanwhile was the other program's.
  void take_back() override;
  void restore() override;

 private:
  // Takes every input event that is there now, without waiting.
  void read_available();
  // Waits until input or a Ctrl-Break comes.
  void wait_input();

  std::shared_ptr<ConsoleSession> session_;
  std::deque<Key> keys_;
};

}  // namespace migra::windows
