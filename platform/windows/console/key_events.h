// Turns console key events into PC key codes: from the virtual key, the scan
// code and the character of each event. A pure function of the event.
#pragma once

#include <windows.h>

#include <vector>

#include "runtime/keyboard.h"

namespace migra::windows {

// The keys that one key event gives, one per repeat:
// - the keys without a character (function keys, the cursor and editing
//   keys, keypad 5) as 0 and their scan code with Shift, Ctrl or Alt; a key of
//   the separate cursor block (ENHANCED_KEY) counts so whatever its character
//   field, the way the PC turns its code 224 into 0;
// - Escape as 27, even when the event carries no character; Shift-Tab as 0
//   and 15; Alt with a key that has an Alt form as 0 and its Alt scan code;
// - every other character as its code page 437 code ("?" where the code page
//   lacks it), control codes as they are (Ctrl-C is 3);
// - nothing for a release, a modifier key alone or Ctrl-Break (which the
//   control handler delivers), except the character that Alt and the keypad
//   composed, which comes with the release of Alt.
std::vector<Key> keys_from_event(const KEY_EVENT_RECORD& event);

// Whether a virtual key is one that is only held with another (Shift, Ctrl,
// Alt, the Windows and menu keys, the lock keys): it presses nothing alone.
bool is_modifier(WORD virtual_key);

}  // namespace migra::windows
