// The keyboard of the terminal session: raw bytes from the terminal through
// the key decoder. Waiting costs nothing: idle() and wait() sleep in the
// kernel until input is readable or the decoder's time for a lone Escape is up
// (idle() also until the window's size changes, when the session watches it).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/posix/terminal/key_decoder.h"
#include "platform/posix/terminal/terminal_session.h"
#include "runtime/keyboard.h"

namespace migra::terminal {

class TtyKeyboard : public Keyboard {
 public:
  // Takes the keys the session saw typed ahead first.
  TtyKeyboard(std::shared_ptr<TerminalSession> session, TerminalFamily family,
              std::chrono::milliseconds escape_timeout = KeyDecoder::kEscapeTimeout);

  std::optional<Key> poll() override;
  void idle() override;
  Key wait() override;
  std::optional<Key> wait_unless_resized() override;
  void discard_pending() override;
  void step_aside() override;
  void take_back() override;
  void restore() override;

 private:
  // Feeds what the terminal has now, without waiting.
  void read_available();
  // Bytes from the terminal to the decoder.
  void feed(std::string_view bytes);
  // Waits until input is readable or the decoder's deadline, at most
  // `limit` (negative: no limit); with `or_resize`, also until the window's
  // size changes. True when it ended for a resize.
  bool wait_readable(std::chrono::milliseconds limit, bool or_resize = false);

  std::shared_ptr<TerminalSession> session_;
  KeyDecoder decoder_;
  // poll(2) reported a hang-up; once nothing is left to read, no key ever
  // comes again.
  bool hang_up_seen_ = false;
  bool hung_up_ = false;
};

}  // namespace migra::terminal
