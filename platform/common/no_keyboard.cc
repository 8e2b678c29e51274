#include "platform/common/no_keyboard.h"

#include <thread>

namespace migra::common {

void NoKeyboard::idle() { std::this_thread::sleep_for(kSleep); }

Key NoKeyboard::wait() {
  // No key ever comes; the program ends from outside.
  for (;;) std::this_thread::sleep_for(kSleep);
}

}  // namespace migra::common
