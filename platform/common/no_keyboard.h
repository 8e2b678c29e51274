// A keyboard on which no key is ever typed, for when the process has no
// console. Never busy-waits: an empty poll after an empty poll sleeps a few
// milliseconds, and a wait sleeps for good.
#pragma once

#include <chrono>
#include <optional>

#include "runtime/keyboard.h"

namespace migra::common {

class NoKeyboard : public Keyboard {
 public:
  // How long an empty poll after an empty poll sleeps.
  static constexpr std::chrono::milliseconds kIdleWait{5};

  std::optional<Key> poll() override;
  Key wait() override;
  void discard_pending() override {}
  void restore() override {}

 private:
  bool last_poll_empty_ = false;
};

}  // namespace migra::common
