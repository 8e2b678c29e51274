// The key codes of the PC keyboard for the keys that have no character, and
// for Alt with a character key, as the BIOS gives them: shared by every host's
// keyboard, whatever reports the keys (terminal sequences, console events).
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/keyboard.h"

namespace migra::common {

// The keys without a character.
enum class PcKey : uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kHome, kUp, kPgUp, kLeft, kCenter, kRight, kEnd, kDown, kPgDn, kInsert, kDelete,
  kBackTab,  // Shift-Tab
};

// Modifier bits.
inline constexpr unsigned kShiftModifier = 1;
inline constexpr unsigned kAltModifier = 2;
inline constexpr unsigned kCtrlModifier = 4;

// The key code (0 and a scan code) of a key with modifiers: Alt before Ctrl
// before Shift, as the PC keyboard ranks them, falling back to the plain key
// where the PC has no code for the combination.
Key pc_key(PcKey key, unsigned modifiers);

// The key code of Alt with the key of a scan code: 0 and the Alt scan code
// (the letters keep theirs, the digit row is 120-131, Tab 165). nullopt where
// the PC has no Alt form.
std::optional<Key> alt_key_for_scan(uint8_t scan);

// The key code of Alt with the key that types a character on the US layout
// (letters in either case, digits, punctuation, Backspace 8 or 127, Tab 9,
// Enter 13). nullopt where the PC has no Alt form.
std::optional<Key> alt_key(uint8_t character);

}  // namespace migra::common
