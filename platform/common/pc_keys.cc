#include "platform/common/pc_keys.h"

#include <array>

namespace migra::common {

namespace {

// Scan codes of each key without a character, plain and with Shift, Ctrl
// and Alt (0 where the PC has no distinct code), in PcKey order.
struct Scans {
  PcKey key;
  uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Scans, 24> kScans = {{
    // key           plain shift ctrl alt
    {PcKey::kF1,      59,  84,  94, 104},
    {PcKey::kF2,      60,  85,  95, 105},
    {PcKey::kF3,      61,  86,  96, 106},
    {PcKey::kF4,      62,  87,  97, 107},
    {PcKey::kF5,      63,  88,  98, 108},
    {PcKey::kF6,      64,  89,  99, 109},
    {PcKey::kF7,      65,  90, 100, 110},
    {PcKey::kF8,      66,  91, 101, 111},
    {PcKey::kF9,      67,  92, 102, 112},
    {PcKey::kF10,     68,  93, 103, 113},
    {PcKey::kF11,    133, 135, 137, 139},
    {PcKey::kF12,    134, 136, 138, 140},
    {PcKey::kHome,    71,   0, 119, 151},
    {PcKey::kUp,      72,   0, 141, 152},
    {PcKey::kPgUp,    73,   0, 132, 153},
    {PcKey::kLeft,    75,   0, 115, 155},
    {PcKey::kCenter,  76,   0, 143,   0},  // keypad 5
    {PcKey::kRight,   77,   0, 116, 157},
    {PcKey::kEnd,     79,   0, 117, 159},
    {PcKey::kDown,    80,   0, 145, 160},
    {PcKey::kPgDn,    81,   0, 118, 161},
    {PcKey::kInsert,  82,   0, 146, 162},
    {PcKey::kDelete,  83,   0, 147, 163},
    {PcKey::kBackTab, 15,   0,   0,   0},
}};

constexpr bool rows_in_key_order() {
  for (size_t i = 0; i < kScans.size(); ++i) {
    if (static_cast<size_t>(kScans[i].key) != i) return false;
  }
  return true;
}
static_assert(rows_in_key_order(), "kScans is indexed by PcKey");

// The scan code of the key that types a character on the US layout, without
// Shift.
struct CharacterScan {
  uint8_t character;
  uint8_t scan;
};

constexpr CharacterScan kCharacterScans[] = {
    // character  scan
    {'1', 2},   {'2', 3},   {'3', 4},   {'4', 5},   {'5', 6},  {'6', 7},
    {'7', 8},   {'8', 9},   {'9', 10},  {'0', 11},  {'-', 12}, {'=', 13},
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20}, {'y', 21},
    {'u', 22},  {'i', 23},  {'o', 24},  {'p', 25},  {'[', 26}, {']', 27},
    {'a', 30},  {'s', 31},  {'d', 32},  {'f', 33},  {'g', 34}, {'h', 35},
    {'j', 36},  {'k', 37},  {'l', 38},  {';', 39},  {'\'', 40}, {'`', 41},
    {'\\', 43}, {'z', 44},  {'x', 45},  {'c', 46},  {'v', 47}, {'b', 48},
    {'n', 49},  {'m', 50},  {',', 51},  {'.', 52},  {'/', 53},
    {8, 14},    {127, 14},  // Backspace
    {9, 15},                // Tab
    {13, 28},               // Enter
};

}  // namespace

Key pc_key(PcKey key, unsigned modifiers) {
  const Scans& s = kScans[static_cast<size_t>(key)];
  if ((modifiers & kAltModifier) && s.alt) return Key{0, s.alt};
  if ((modifiers & kCtrlModifier) && s.ctrl) return Key{0, s.ctrl};
  if ((modifiers & kShiftModifier) && s.shift) return Key{0, s.shift};
  return Key{0, s.plain};
}

std::optional<Key> alt_key_for_scan(uint8_t scan) {
  if (scan >= 2 && scan <= 13) return Key{0, static_cast<uint8_t>(scan + 118)};  // 1 to =
  if (scan == 15) return Key{0, 165};                                             // Tab
  const bool keeps_scan = scan == 1 || scan == 14 || (scan >= 16 && scan <= 28) ||
                          (scan >= 30 && scan <= 41) || (scan >= 43 && scan <= 53);
  if (keeps_scan) return Key{0, scan};
  return std::nullopt;
}

std::optional<Key> alt_key(uint8_t character) {
  if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character - 'A' + 'a');
  for (const CharacterScan& c : kCharacterScans) {
    if (c.character == character) return alt_key_for_scan(c.scan);
  }
  return std::nullopt;
}

}  // namespace migra::common
