#include "platform/common/no_keyboard.h"

#include <thread>

namespace migra::common {

std::optional<Key> NoKeyboard::poll() {
  if (last_poll_empty_) std::this_thread::sleep_for(kIdleWait);
  last_poll_empty_ = true;
  return std::nullopt;
}

Key NoKeyboard::wait() {
  // No key ever comes; the program ends from outside.
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace migra::common
