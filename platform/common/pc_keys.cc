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

// Scan codes of the letter keys, A to Z.
constexpr uint8_t kLetterScans[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

// Alt with the other character keys that have an Alt form.
struct AltScan {
  uint8_t character;
  uint8_t scan;
};

constexpr AltScan kAltScans[] = {
    // character  scan
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129},
    {'-', 130}, {'=', 131},
    {'[', 26},  {']', 27},  {';', 39},  {'\'', 40}, {'`', 41},
    {'\\', 43}, {',', 51},  {'.', 52},  {'/', 53},
    {8, 14},    {127, 14},  // Backspace
    {9, 165},               // Tab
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

std::optional<Key> alt_key(uint8_t character) {
  if (character >= 'a' && character <= 'z') return Key{0, kLetterScans[character - 'a']};
  if (character >= 'A' && character <= 'Z') return Key{0, kLetterScans[character - 'A']};
  for (const AltScan& a : kAltScans) {
    if (a.character == character) return Key{0, a.scan};
  }
  return std::nullopt;
}

}  // namespace migra::common
