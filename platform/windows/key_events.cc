/*
 * Reads a console key event as a PC key: either a character code with 0 after it, or 0 with a scan
 * code. key_of chooses the key and keys_from_event repeats it. Keys from the table are settled
 * first, the Alt forms next, and what remains gives its character. AltGr is told apart from a real
 * Ctrl and Alt before any of this, because the same two state flags would otherwise turn a typed
 * character into an Alt key.
 */
#include "platform/windows/key_events.h"

#include <optional>

#include "platform/common/cp437.h"
#include "platform/common/pc_keys.h"

namespace migra::windows {

namespace {

using common::PcKey;

struct VirtualKeyRow {
  WORD virtual_key;
  PcKey key;
};

// The keys without a character.
constexpr VirtualKeyRow kVirtualKeys[] = {
    // virtual key  PC key
    {VK_F1,         PcKey::kF1},      // F1
    {VK_F2,         PcKey::kF2},      // F2
    {VK_F3,         PcKey::kF3},      // F3
    {VK_F4,         PcKey::kF4},      // F4
    {VK_F5,         PcKey::kF5},      // F5
    {VK_F6,         PcKey::kF6},      // F6
    {VK_F7,         PcKey::kF7},      // F7
    {VK_F8,         PcKey::kF8},      // F8
    {VK_F9,         PcKey::kF9},      // F9
    {VK_F10,        PcKey::kF10},     // F10
    {VK_F11,        PcKey::kF11},     // F11
    {VK_F12,        PcKey::kF12},     // F12
    {VK_HOME,       PcKey::kHome},    // Home
    {VK_UP,         PcKey::kUp},      // cursor up
    {VK_PRIOR,      PcKey::kPgUp},    // Page Up
    {VK_LEFT,       PcKey::kLeft},    // cursor left
    {VK_CLEAR,      PcKey::kCenter},  // keypad 5 without Num Lock
    {VK_RIGHT,      PcKey::kRight},   // cursor right
    {VK_END,        PcKey::kEnd},     // End
    {VK_DOWN,       PcKey::kDown},    // cursor down
    {VK_NEXT,       PcKey::kPgDn},    // Page Down
    {VK_INSERT,     PcKey::kInsert},  // Insert
    {VK_DELETE,     PcKey::kDelete},  // Delete
};

// A key that is not listed gives nullopt, on which key_of goes on to its other cases rather than
// dropping the event.
std::optional<PcKey> pc_key_of(WORD virtual_key) {
  for (const VirtualKeyRow& row : kVirtualKeys) {
    if (row.virtual_key == virtual_key) return row.key;
  }
  return std::nullopt;
}

bool is_modifier(WORD virtual_key) {
  switch (virtual_key) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The PC code of a typed character.
uint8_t character_code(wchar_t ch) {
  // Control codes and 127 return before the look-up, so "?" can only stand for a character from 32
  // up.
  if (ch < 32 || ch == 127) return static_cast<uint8_t>(ch);
  return common::unicode_to_cp437(static_cast<char32_t>(ch)).value_or('?');
}

std::optional<Key> key_of(const KEY_EVENT_RECORD& e) {
  const WORD vk = e.wVirtualKeyCode;
  const wchar_t ch = e.uChar.UnicodeChar;
  const DWORD state = e.dwControlKeyState;
  if (!e.bKeyDown) {
    // Alt is a modifier and would be dropped below, so the character composed on the keypad has to
    // be picked up here.
    if (vk == VK_MENU && ch != 0) return Key{character_code(ch), 0};
    return std::nullopt;
  }
  if (is_modifier(vk) || vk == VK_CANCEL) return std::nullopt;

  const bool enhanced = (state & ENHANCED_KEY) != 0;
  const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  const bool shift = (state & SHIFT_PRESSED) != 0;
  // AltGr (right Alt, reported with left Ctrl) types characters.
  const bool alt_gr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED) && ch != 0;
  // On a German keyboard AltGr-Q arrives with right Alt, left Ctrl and "@". alt_gr is then true,
  // modifiers is 0, the Alt cases are skipped, and the key comes out as 64, 0.
  const unsigned modifiers = (shift ? common::kShiftModifier : 0) |
                             (ctrl && !alt_gr ? common::kCtrlModifier : 0) |
                             (alt && !alt_gr ? common::kAltModifier : 0);

  if (const std::optional<PcKey> pc = pc_key_of(vk); pc && (enhanced || ch == 0)) {
    return common::pc_key(*pc, modifiers);
  }
  if (alt && !alt_gr) {
    // The scan code tells the key's position, whatever the layout types there. Enhanced keys are
    // kept out because some repeat the scan code of a main key, as keypad Enter does with 0x1C.
    if (!enhanced) {
      const uint8_t scan = static_cast<uint8_t>(e.wVirtualScanCode);
      if (std::optional<Key> k = common::alt_key_for_scan(scan)) return k;
    }
    // The second try goes by the character. When this finds no Alt form either, the key falls
    // through and gives its plain character as if Alt were not held.
    if (ch != 0) {
      if (std::optional<Key> k = common::alt_key(character_code(ch))) return k;
    }
  }
  // Ahead of the character case, since an Escape event without a character would otherwise give no
  // key.
  if (vk == VK_ESCAPE) return Key{27, 0};
  // Needs Shift alone: with Ctrl or Alt held as well, Tab goes on to the character case.
  if (vk == VK_TAB && shift && !ctrl && !alt) return common::pc_key(PcKey::kBackTab, 0);
  if (ch != 0) return Key{character_code(ch), 0};
  // Ctrl-2 (Ctrl-@) is the PC's NUL key.
  if (ctrl && vk == '2') return Key{0, 3};
  return std::nullopt;
}

}  // namespace

std::vector<Key> keys_from_event(const KEY_EVENT_RECORD& event) {
  const std::optional<Key> key = key_of(event);
  if (!key) return {};
  // A held "a" with a repeat count of 3 gives three equal keys. A count of 0 still gives one, and
  // so does a release, whatever its count.
  return std::vector<Key>(event.bKeyDown && event.wRepeatCount > 1 ? event.wRepeatCount : 1, *key);
}

}  // namespace migra::windows
