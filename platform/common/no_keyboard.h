// A keyboard on which no key is ever typed, for when the process has no
// console: waiting for a key sleeps in long steps until a signal ends the
// program.
#pragma once

#include <chrono>
#include <optional>

#include "runtime/keyboard.h"

namespace migra::common {

class NoKeyboard : public Keyboard {
 public:
  // How long one step of waiting sleeps.
  static constexpr std::chrono::milliseconds kSleep{1000};

  std::optional<Key> poll() override { return std::nullopt; }
  void idle() override;
  Key wait() override;
  void discard_pending() override {}
  void restore() override {}
};

}  // namespace migra::common
