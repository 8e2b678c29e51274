// The host-neutral pieces that every host builds on: the headless screen, the
// PC key codes and code page 437 as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/cp437.h"
#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"
#include "platform/common/pc_keys.h"

namespace migra::common {
namespace {

TEST(HeadlessDisplayTest, IsAnEightyByTwentyFiveScreenStartingTopLeft) {
  HeadlessDisplay d;
  EXPECT_EQ(d.columns(), 80);
  EXPECT_EQ(d.rows(), 25);
  EXPECT_EQ(d.start_position().row, 1);
  EXPECT_EQ(d.start_position().column, 1);
}

TEST(NoKeyboardTest, NeverHasAKey) {
  NoKeyboard k;
  EXPECT_FALSE(k.poll());
  EXPECT_FALSE(k.poll());
}

TEST(PcKeysTest, KeysWithModifiers) {
  struct Case {
    PcKey key;
    unsigned modifiers;
    uint8_t scan;
  } cases[] = {
      {PcKey::kF1, 0, 59},
      {PcKey::kF10, kShiftModifier, 93},
      {PcKey::kF11, 0, 133},
      {PcKey::kF12, kCtrlModifier, 138},
      {PcKey::kF5, kAltModifier | kCtrlModifier | kShiftModifier, 108},  // Alt ranks first
      {PcKey::kF3, kCtrlModifier | kShiftModifier, 96},                  // then Ctrl
      {PcKey::kUp, 0, 72},
      {PcKey::kUp, kShiftModifier, 72},  // no Shift code: the plain key
      {PcKey::kDelete, kAltModifier, 163},
      {PcKey::kCenter, kAltModifier, 76},
      {PcKey::kPgUp, kCtrlModifier, 132},
      {PcKey::kBackTab, 0, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc_key(c.key, c.modifiers), (Key{0, c.scan}))
        << static_cast<int>(c.key) << " " << c.modifiers;
  }
}

// An Alt key code: 0 and `scan`, or none when `scan` is negative.
void expect_alt(const std::optional<Key>& key, int scan, int from) {
  if (scan < 0) {
    EXPECT_FALSE(key) << from;
  } else {
    EXPECT_EQ(key, (Key{0, static_cast<uint8_t>(scan)})) << from;
  }
}

TEST(PcKeysTest, AltWithCharacterKeys) {
  const std::pair<uint8_t, int> cases[] = {
      {'a', 30}, {'A', 30}, {'z', 44}, {'m', 50}, {'1', 120}, {'0', 129}, {'=', 131},
      {'\\', 43}, {8, 14},  {127, 14}, {9, 165}, {13, 28},   {'!', -1},  {0xE9, -1},
  };
  for (const auto& [character, scan] : cases) expect_alt(alt_key(character), scan, character);
}

TEST(PcKeysTest, AltWithTheKeyOfAScanCode) {
  const std::pair<uint8_t, int> cases[] = {
      {1, 1},    {2, 120}, {11, 129}, {13, 131}, {14, 14}, {15, 165}, {16, 16}, {28, 28},
      {29, -1},  {30, 30}, {41, 41},  {42, -1},  {43, 43}, {53, 53},  {54, -1}, {59, -1},
  };
  for (const auto& [scan, alt] : cases) expect_alt(alt_key_for_scan(scan), alt, scan);
}

TEST(Cp437Test, TextEncodingIsAsciiBelow128AndRoundTrips) {
  EXPECT_EQ(cp437_text_to_unicode(1), U'\x01');
  EXPECT_EQ(cp437_text_to_unicode(0x7F), U'\x7F');
  EXPECT_EQ(cp437_text_to_unicode(0x81), U'\u00FC');  // ü
  EXPECT_EQ(cp437_text_to_unicode(0xE1), U'\u00DF');  // ß
  EXPECT_EQ(cp437_text_to_unicode(0xFF), U'\u00A0');
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(unicode_to_cp437_text(cp437_text_to_unicode(static_cast<uint8_t>(code))), code);
  }
  EXPECT_FALSE(unicode_to_cp437_text(U'\u263A'));  // a glyph, not text
  EXPECT_FALSE(unicode_to_cp437_text(U'\u03B2'));  // β: no look-alikes in text
  EXPECT_FALSE(unicode_to_cp437_text(U'\u20AC'));
}

}  // namespace
}  // namespace migra::common
