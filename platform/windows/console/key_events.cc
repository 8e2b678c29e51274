/*
 * Turns one key event into at most one PC key, then into as many copies as the event has repeats.
 * keys_from_event asks key_of, which tries its cases in order and returns at the first that fits:
 * a release, the modifier keys, the table of keys without a character, the Alt forms, Escape and
 * Shift-Tab, the character itself, Ctrl-2. The order carries meaning, since the character case
 * would also take events that belong to an earlier one. Nothing is remembered between events: the
 * held modifiers come from the event's own state.
 */
#include "platform/windows/console/key_events.h"

#include <optional>

#include "platform/common/cp437.h"
#include "platform/common/pc_keys.h"

namespace migra::windows {

namespace {

namespace scan = common::scan;

struct VirtualKeyRow {
  WORD virtual_key;
  scan::Code key;
};

// The keys without a character, by their own scan codes.
// clang-format off
constexpr VirtualKeyRow kVirtualKeys[] = {
    // virtual key  PC key
    {VK_F1,         scan::kF1},
    {VK_F2,         scan::kF2},
    {VK_F3,         scan::kF3},
    {VK_F4,         scan::kF4},
    {VK_F5,         scan::kF5},
    {VK_F6,         scan::kF6},
    {VK_F7,         scan::kF7},
    {VK_F8,         scan::kF8},
    {VK_F9,         scan::kF9},
    {VK_F10,        scan::kF10},
    {VK_F11,        scan::kF11},
    {VK_F12,        scan::kF12},
    {VK_HOME,       scan::kHome},
    {VK_UP,         scan::kUp},
    {VK_PRIOR,      scan::kPgUp},
    {VK_LEFT,       scan::kLeft},
    {VK_CLEAR,      scan::kCenter},  // keypad 5 without Num Lock
    {VK_RIGHT,      scan::kRight},
    {VK_END,        scan::kEnd},
    {VK_DOWN,       scan::kDown},
    {VK_NEXT,       scan::kPgDn},
    {VK_INSERT,     scan::kInsert},
    {VK_DELETE,     scan::kDelete},
};
// clang-format on

std::optional<scan::Code> pc_key_of(WORD virtual_key) {
  for (const VirtualKeyRow& row : kVirtualKeys) {
    if (row.virtual_key == virtual_key) return row.key;
  }
  return std::nullopt;
}

// The PC code of a typed character.
uint8_t character_code(wchar_t ch) {
  // Codes below 32 and 127 skip the look-up, so Ctrl-C stays 3, while é (U+00E9) goes through it
  // and becomes 130.
  if (ch < 32 || ch == common::kDel) return static_cast<uint8_t>(ch);
  return common::unicode_to_cp437(static_cast<char32_t>(ch)).value_or('?');
}

std::optional<Key> key_of(const KEY_EVENT_RECORD& e) {
  const WORD vk = e.wVirtualKeyCode;
  const wchar_t ch = e.uChar.UnicodeChar;
  const DWORD state = e.dwControlKeyState;
  // Releases are handled before is_modifier is asked, which would drop the release of Alt and the
  // composed character with it.
  if (!e.bKeyDown) {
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
  // Under AltGr both Ctrl and Alt are left out, as they only served to type the character; Shift
  // stays.
  const unsigned modifiers = (shift ? common::kShiftModifier : 0) |
                             (ctrl && !alt_gr ? common::kCtrlModifier : 0) |
                             (alt && !alt_gr ? common::kAltModifier : 0);

  // A table key that has a character but no ENHANCED_KEY is left to the character cases below.
  if (const std::optional<scan::Code> pc = pc_key_of(vk); pc && (enhanced || ch == 0)) {
    return common::pc_key(*pc, modifiers);
  }
  if (alt && !alt_gr) {
    // An enhanced key can share its scan code with another key: the keypad slash has 0x35 like the
    // main one. It is looked up by its character only.
    if (!enhanced) {
      const uint8_t scan = static_cast<uint8_t>(e.wVirtualScanCode);
      if (std::optional<Key> k = common::alt_key_for_scan(scan)) return k;
    }
    if (ch != 0) {
      if (std::optional<Key> k = common::alt_key(character_code(ch))) return k;
    }
  }
  if (vk == VK_ESCAPE) return Key{common::kEsc, 0};
  // Tab carries the character 9, so this has to come before the character case, which would return
  // a plain Tab.
  if (vk == VK_TAB && shift && !ctrl && !alt) return Key{0, scan::kShiftTab};
  if (ch != 0) return Key{character_code(ch), 0};
  // Ctrl-2 (Ctrl-@) is the PC's NUL key.
  if (ctrl && vk == '2') return Key{0, scan::kCtrl2};
  return std::nullopt;
}

}  // namespace

// hold_last_screen asks this too, so a key added here also stops closing the held window.
bool is_modifier(WORD virtual_key) {
  // clang-format off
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
  // clang-format on
}

std::vector<Key> keys_from_event(const KEY_EVENT_RECORD& event) {
  const std::optional<Key> key = key_of(event);
  if (!key) return {};
  return std::vector<Key>(event.bKeyDown && event.wRepeatCount > 1 ? event.wRepeatCount : 1, *key);
}

}  // namespace migra::windows
