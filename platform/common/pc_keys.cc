#include "platform/common/pc_keys.h"

namespace migra::common {

namespace {

using namespace scan;

// No code: the PC has none for the combination.
constexpr Code kNone = Code{0};

// The keys without a character, alone and with Shift, Ctrl and Alt.
struct ModifiedCodes {
  Code plain, shift, ctrl, alt;
};

// clang-format off
constexpr ModifiedCodes kModifiedCodes[] = {
    // plain     shift       ctrl         alt
    {kF1,        kShiftF1,   kCtrlF1,     kAltF1},
    {kF2,        kShiftF2,   kCtrlF2,     kAltF2},
    {kF3,        kShiftF3,   kCtrlF3,     kAltF3},
    {kF4,        kShiftF4,   kCtrlF4,     kAltF4},
    {kF5,        kShiftF5,   kCtrlF5,     kAltF5},
    {kF6,        kShiftF6,   kCtrlF6,     kAltF6},
    {kF7,        kShiftF7,   kCtrlF7,     kAltF7},
    {kF8,        kShiftF8,   kCtrlF8,     kAltF8},
    {kF9,        kShiftF9,   kCtrlF9,     kAltF9},
    {kF10,       kShiftF10,  kCtrlF10,    kAltF10},
    {kF11,       kShiftF11,  kCtrlF11,    kAltF11},
    {kF12,       kShiftF12,  kCtrlF12,    kAltF12},
    {kHome,      kNone,      kCtrlHome,   kAltHome},
    {kUp,        kNone,      kCtrlUp,     kAltUp},
    {kPgUp,      kNone,      kCtrlPgUp,   kAltPgUp},
    {kLeft,      kNone,      kCtrlLeft,   kAltLeft},
    {kCenter,    kNone,      kCtrlCenter, kNone},
    {kRight,     kNone,      kCtrlRight,  kAltRight},
    {kEnd,       kNone,      kCtrlEnd,    kAltEnd},
    {kDown,      kNone,      kCtrlDown,   kAltDown},
    {kPgDn,      kNone,      kCtrlPgDn,   kAltPgDn},
    {kInsert,    kNone,      kCtrlInsert, kAltInsert},
    {kDelete,    kNone,      kCtrlDelete, kAltDelete},
    {kShiftTab,  kNone,      kNone,       kNone},
};
// clang-format on

// The keys that type a character on the US layout: the key's own scan code,
// the character it types without Shift, and the code of Alt with it; the
// named characters first, then the others by scan code. Esc is found by its
// scan code only: the character 27 with Alt stays Escape.
struct CharacterKey {
  uint8_t scan;
  std::optional<uint8_t> character;
  Code alt;
};

// clang-format off
constexpr CharacterKey kCharacterKeys[] = {
    // scan  character      Alt
    { 1,   std::nullopt,  kAltEsc},
    {14,   kBackspace,    kAltBackspace},
    {14,   kDel,          kAltBackspace},
    {15,   kTab,          kAltTab},
    {28,   kEnter,        kAltEnter},
    { 2,   '1',           kAlt1},
    { 3,   '2',           kAlt2},
    { 4,   '3',           kAlt3},
    { 5,   '4',           kAlt4},
    { 6,   '5',           kAlt5},
    { 7,   '6',           kAlt6},
    { 8,   '7',           kAlt7},
    { 9,   '8',           kAlt8},
    {10,   '9',           kAlt9},
    {11,   '0',           kAlt0},
    {12,   '-',           kAltMinus},
    {13,   '=',           kAltEquals},
    {16,   'q',           kAltQ},
    {17,   'w',           kAltW},
    {18,   'e',           kAltE},
    {19,   'r',           kAltR},
    {20,   't',           kAltT},
    {21,   'y',           kAltY},
    {22,   'u',           kAltU},
    {23,   'i',           kAltI},
    {24,   'o',           kAltO},
    {25,   'p',           kAltP},
    {26,   '[',           kAltLeftBracket},
    {27,   ']',           kAltRightBracket},
    {30,   'a',           kAltA},
    {31,   's',           kAltS},
    {32,   'd',           kAltD},
    {33,   'f',           kAltF},
    {34,   'g',           kAltG},
    {35,   'h',           kAltH},
    {36,   'j',           kAltJ},
    {37,   'k',           kAltK},
    {38,   'l',           kAltL},
    {39,   ';',           kAltSemicolon},
    {40,   '\'',          kAltQuote},
    {41,   '`',           kAltBackquote},
    {43,   '\\',          kAltBackslash},
    {44,   'z',           kAltZ},
    {45,   'x',           kAltX},
    {46,   'c',           kAltC},
    {47,   'v',           kAltV},
    {48,   'b',           kAltB},
    {49,   'n',           kAltN},
    {50,   'm',           kAltM},
    {51,   ',',           kAltComma},
    {52,   '.',           kAltPeriod},
    {53,   '/',           kAltSlash},
};
// clang-format on

}  // namespace

Key pc_key(Code key, unsigned modifiers) {
  for (const ModifiedCodes& c : kModifiedCodes) {
    if (c.plain != key) continue;
    if ((modifiers & kAltModifier) && c.alt != kNone) return Key{0, c.alt};
    if ((modifiers & kCtrlModifier) && c.ctrl != kNone) return Key{0, c.ctrl};
    if ((modifiers & kShiftModifier) && c.shift != kNone) return Key{0, c.shift};
    break;
  }
  return Key{0, key};
}

std::optional<Key> alt_key_for_scan(uint8_t scan) {
  for (const CharacterKey& k : kCharacterKeys) {
    if (k.scan == scan) return Key{0, k.alt};
  }
  return std::nullopt;
}

std::optional<Key> alt_key(uint8_t character) {
  if (character >= 'A' && character <= 'Z') character = static_cast<uint8_t>(character - 'A' + 'a');
  for (const CharacterKey& k : kCharacterKeys) {
    if (k.character == character) return Key{0, k.alt};
  }
  return std::nullopt;
}

}  // namespace migra::common
