// The key codes of the PC keyboard, as the BIOS gives them: the character
// codes of the keys that have names, and the scan codes that follow code 0
// for the keys without a character and for Alt with a character key. Shared
// by every host's keyboard, whatever reports the keys (terminal sequences,
// console events).
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/keyboard.h"

namespace migra::common {

// The character codes of the keys that have names, and Ctrl-Break
// (runtime/keyboard.h).
using migra::kBackspace;
using migra::kCtrlBreak;
using migra::kCtrlC;
using migra::kDel;
using migra::kEnter;
using migra::kEsc;
using migra::kTab;

namespace scan {

// The scan codes that follow code 0, in code order. A key without a
// character is named by its own scan code (kF1, kHome); a combination by its
// modifier and key (kShiftF1, kCtrlHome, kAltQ). Alt with a letter, or with
// the punctuation of the letter rows, gives the key's own scan code.
// clang-format off
enum Code : uint8_t {
  // name            code
  kAltEsc          =   1,
  kCtrl2           =   3,  // Ctrl-2, Ctrl-@: the NUL character
  kAltBackspace    =  14,
  kShiftTab        =  15,
  kAltQ            =  16,
  kAltW            =  17,
  kAltE            =  18,
  kAltR            =  19,
  kAltT            =  20,
  kAltY            =  21,
  kAltU            =  22,
  kAltI            =  23,
  kAltO            =  24,
  kAltP            =  25,
  kAltLeftBracket  =  26,
  kAltRightBracket =  27,
  kAltEnter        =  28,
  kAltA            =  30,
  kAltS            =  31,
  kAltD            =  32,
  kAltF            =  33,
  kAltG            =  34,
  kAltH            =  35,
  kAltJ            =  36,
  kAltK            =  37,
  kAltL            =  38,
  kAltSemicolon    =  39,
  kAltQuote        =  40,
  kAltBackquote    =  41,
  kAltBackslash    =  43,
  kAltZ            =  44,
  kAltX            =  45,
  kAltC            =  46,
  kAltV            =  47,
  kAltB            =  48,
  kAltN            =  49,
  kAltM            =  50,
  kAltComma        =  51,
  kAltPeriod       =  52,
  kAltSlash        =  53,
  kF1              =  59,
  kF2              =  60,
  kF3              =  61,
  kF4              =  62,
  kF5              =  63,
  kF6              =  64,
  kF7              =  65,
  kF8              =  66,
  kF9              =  67,
  kF10             =  68,
  kHome            =  71,
  kUp              =  72,
  kPgUp            =  73,
  kLeft            =  75,
  kCenter          =  76,  // keypad 5 without Num Lock
  kRight           =  77,
  kEnd             =  79,
  kDown            =  80,
  kPgDn            =  81,
  kInsert          =  82,
  kDelete          =  83,
  kShiftF1         =  84,
  kShiftF2         =  85,
  kShiftF3         =  86,
  kShiftF4         =  87,
  kShiftF5         =  88,
  kShiftF6         =  89,
  kShiftF7         =  90,
  kShiftF8         =  91,
  kShiftF9         =  92,
  kShiftF10        =  93,
  kCtrlF1          =  94,
  kCtrlF2          =  95,
  kCtrlF3          =  96,
  kCtrlF4          =  97,
  kCtrlF5          =  98,
  kCtrlF6          =  99,
  kCtrlF7          = 100,
  kCtrlF8          = 101,
  kCtrlF9          = 102,
  kCtrlF10         = 103,
  kAltF1           = 104,
  kAltF2           = 105,
  kAltF3           = 106,
  kAltF4           = 107,
  kAltF5           = 108,
  kAltF6           = 109,
  kAltF7           = 110,
  kAltF8           = 111,
  kAltF9           = 112,
  kAltF10          = 113,
  kCtrlLeft        = 115,
  kCtrlRight       = 116,
  kCtrlEnd         = 117,
  kCtrlPgDn        = 118,
  kCtrlHome        = 119,
  kAlt1            = 120,
  kAlt2            = 121,
  kAlt3            = 122,
  kAlt4            = 123,
  kAlt5            = 124,
  kAlt6            = 125,
  kAlt7            = 126,
  kAlt8            = 127,
  kAlt9            = 128,
  kAlt0            = 129,
  kAltMinus        = 130,
  kAltEquals       = 131,
  kCtrlPgUp        = 132,
  kF11             = 133,
  kF12             = 134,
  kShiftF11        = 135,
  kShiftF12        = 136,
  kCtrlF11         = 137,
  kCtrlF12         = 138,
  kAltF11          = 139,
  kAltF12          = 140,
  kCtrlUp          = 141,
  kCtrlCenter      = 143,
  kCtrlDown        = 145,
  kCtrlInsert      = 146,
  kCtrlDelete      = 147,
  kAltHome         = 151,
  kAltUp           = 152,
  kAltPgUp         = 153,
  kAltLeft         = 155,
  kAltRight        = 157,
  kAltEnd          = 159,
  kAltDown         = 160,
  kAltPgDn         = 161,
  kAltInsert       = 162,
  kAltDelete       = 163,
  kAltTab          = 165,
};
// clang-format on

}  // namespace scan

// Modifier bits.
inline constexpr unsigned kShiftModifier = 1;
inline constexpr unsigned kAltModifier = 2;
inline constexpr unsigned kCtrlModifier = 4;

// The key code (0 and a scan code) of a key without a character, named by its
// own scan code, with modifiers: Alt before Ctrl before Shift, as the PC
// keyboard ranks them, falling back to the plain key where the PC has no code
// for the combination.
Key pc_key(scan::Code key, unsigned modifiers);

// The key code of Alt with the key of a scan code: 0 and the Alt scan code
// (the letter rows keep theirs, the digit row is kAlt1 to kAltEquals, Tab
// kAltTab). nullopt where the PC has no Alt form.
std::optional<Key> alt_key_for_scan(uint8_t scan);

// The key code of Alt with the key that types a character on the US layout
// (letters in either case, digits, punctuation, Backspace 8 or 127, Tab 9,
// Enter 13). nullopt where the PC has no Alt form.
std::optional<Key> alt_key(uint8_t character);

}  // namespace migra::common
