// The host-neutral pieces that every host builds on: the headless screen, the
// PC key codes, code page 437 as text, the table of well-formed UTF-8,
// NO_COLOR, the held listings of directories and the names of new files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/cp437.h"
#include "platform/common/headless_display.h"
#include "platform/common/held_listings.h"
#include "platform/common/no_color.h"
#include "platform/common/no_keyboard.h"
#include "platform/common/pc_keys.h"
#include "platform/common/temporary_names.h"
#include "platform/common/utf8.h"

namespace migra::common {
namespace {

TEST(HeadlessDisplayTest, IsAnEightyByTwentyFiveScreenStartingTopLeft) {
  HeadlessDisplay d;
  EXPECT_EQ(d.columns(), 80);
  EXPECT_EQ(d.rows(), 25);
  EXPECT_EQ(d.start_position().row, 1);
  EXPECT_EQ(d.start_position().column, 1);
}

// Every byte as a lead: the length of its sequence and the bytes that may
// come second, as the Unicode standard's table of well-formed sequences has
// them.
TEST(Utf8Test, EveryLeadByteHasTheLengthAndSecondBytesOfTheWellFormedTable) {
  struct Row {
    int first, last;  // the lead bytes of the row
    size_t length;
    int low, high;  // the second byte
    // clang-format off
  } rows[] = {
      {0x00, 0x7F, 1, 0, -1},
      {0x80, 0xC1, 0, 0, -1},  // continuation bytes and the overlong C0, C1
      {0xC2, 0xDF, 2, 0x80, 0xBF},
      {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F},
      {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF},
      {0xF4, 0xF4, 4, 0x80, 0x8F},
      {0xF5, 0xFF, 0, 0, -1},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (int b = row.first; b <= row.last; ++b) {
      SCOPED_TRACE(b);
      const Utf8Lead lead = utf8_lead(static_cast<uint8_t>(b));
      EXPECT_EQ(lead.length, row.length);
      if (row.length < 2) continue;
      for (int next = 0; next < 256; ++next) {
        EXPECT_EQ(utf8_follows(lead, 1, static_cast<uint8_t>(next)),
                  next >= row.low && next <= row.high)
            << next;
        EXPECT_EQ(utf8_follows(lead, 2, static_cast<uint8_t>(next)), next >= 0x80 && next <= 0xBF)
            << next;
      }
    }
  }
}

// The characters at the edges of each length, read back from their UTF-8
// form.
TEST(Utf8Test, ReadsTheCharactersAtTheEdgesOfEachLength) {
  for (char32_t c : {0x00, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    std::string bytes;
    append_utf8(bytes, c);
    const Utf8Lead lead = utf8_lead(static_cast<uint8_t>(bytes[0]));
    ASSERT_EQ(lead.length, bytes.size());
    char32_t value = lead.bits;
    for (size_t i = 1; i < bytes.size(); ++i) {
      ASSERT_TRUE(utf8_follows(lead, i, static_cast<uint8_t>(bytes[i])));
      value = utf8_add(value, static_cast<uint8_t>(bytes[i]));
    }
    EXPECT_EQ(value, c);
  }
}

TEST(NoKeyboardTest, NeverHasAKey) {
  NoKeyboard k;
  EXPECT_FALSE(k.poll());
  EXPECT_FALSE(k.poll());
}

TEST(NoColorTest, CountsWhenSetAndNotEmpty) {
  EXPECT_FALSE(no_color_asked(nullptr));
  EXPECT_FALSE(no_color_asked(""));
  EXPECT_TRUE(no_color_asked("1"));
  EXPECT_TRUE(no_color_asked("0"));  // any value that is not empty
}

TEST(PcKeysTest, KeysWithModifiers) {
  struct Case {
    scan::Code key;
    unsigned modifiers;
    uint8_t code;
  } cases[] = {
      {scan::kF1, 0, 59},
      {scan::kF10, kShiftModifier, 93},
      {scan::kF11, 0, 133},
      {scan::kF12, kCtrlModifier, 138},
      {scan::kF5, kAltModifier | kCtrlModifier | kShiftModifier, 108},  // Alt ranks first
      {scan::kF3, kCtrlModifier | kShiftModifier, 96},                  // then Ctrl
      {scan::kUp, 0, 72},
      {scan::kUp, kShiftModifier, 72},  // no Shift code: the plain key
      {scan::kDelete, kAltModifier, 163},
      {scan::kCenter, kAltModifier, 76},
      {scan::kPgUp, kCtrlModifier, 132},
      {scan::kShiftTab, 0, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc_key(c.key, c.modifiers), (Key{0, c.code}))
        << static_cast<int>(c.key) << " " << c.modifiers;
  }
}

// The named codes are the PC keyboard's: each run of names stands for the
// codes from its first one on.
TEST(PcKeysTest, NamedCodesAreThePcOnes) {
  using namespace scan;
  const std::pair<int, std::vector<Code>> runs[] = {
      {1, {kAltEsc}},
      {3, {kCtrl2}},
      {14, {kAltBackspace, kShiftTab}},
      {16,
       {kAltQ, kAltW, kAltE, kAltR, kAltT, kAltY, kAltU, kAltI, kAltO, kAltP, kAltLeftBracket,
        kAltRightBracket, kAltEnter}},
      {30,
       {kAltA, kAltS, kAltD, kAltF, kAltG, kAltH, kAltJ, kAltK, kAltL, kAltSemicolon, kAltQuote,
        kAltBackquote}},
      {43,
       {kAltBackslash, kAltZ, kAltX, kAltC, kAltV, kAltB, kAltN, kAltM, kAltComma, kAltPeriod,
        kAltSlash}},
      {59, {kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10}},
      {71, {kHome, kUp, kPgUp}},
      {75, {kLeft, kCenter, kRight}},
      {79, {kEnd, kDown, kPgDn, kInsert, kDelete}},
      {84,
       {kShiftF1, kShiftF2, kShiftF3, kShiftF4, kShiftF5, kShiftF6, kShiftF7, kShiftF8, kShiftF9,
        kShiftF10}},
      {94,
       {kCtrlF1, kCtrlF2, kCtrlF3, kCtrlF4, kCtrlF5, kCtrlF6, kCtrlF7, kCtrlF8, kCtrlF9, kCtrlF10}},
      {104, {kAltF1, kAltF2, kAltF3, kAltF4, kAltF5, kAltF6, kAltF7, kAltF8, kAltF9, kAltF10}},
      {115, {kCtrlLeft, kCtrlRight, kCtrlEnd, kCtrlPgDn, kCtrlHome}},
      {120,
       {kAlt1, kAlt2, kAlt3, kAlt4, kAlt5, kAlt6, kAlt7, kAlt8, kAlt9, kAlt0, kAltMinus, kAltEquals,
        kCtrlPgUp}},
      {133, {kF11, kF12, kShiftF11, kShiftF12, kCtrlF11, kCtrlF12, kAltF11, kAltF12, kCtrlUp}},
      {143, {kCtrlCenter}},
      {145, {kCtrlDown, kCtrlInsert, kCtrlDelete}},
      {151, {kAltHome, kAltUp, kAltPgUp}},
      {155, {kAltLeft}},
      {157, {kAltRight}},
      {159, {kAltEnd, kAltDown, kAltPgDn, kAltInsert, kAltDelete}},
      {165, {kAltTab}},
  };
  for (const auto& [first, names] : runs) {
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(names[i], first + static_cast<int>(i)) << "run from " << first << ", name " << i;
    }
  }
  const std::pair<uint8_t, int> characters[] = {
      {kCtrlC, 3}, {kBackspace, 8}, {kTab, 9}, {kEnter, 13}, {kEsc, 27}, {kDel, 127},
  };
  for (const auto& [name, code] : characters) EXPECT_EQ(name, code);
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
      {'a', 30},  {'A', 30}, {'z', 44}, {'m', 50}, {'1', 120}, {'0', 129}, {'=', 131},
      {'\\', 43}, {8, 14},   {127, 14}, {9, 165},  {13, 28},   {'!', -1},  {0xE9, -1},
  };
  for (const auto& [character, scan] : cases) expect_alt(alt_key(character), scan, character);
}

TEST(PcKeysTest, AltWithTheKeyOfAScanCode) {
  const std::pair<uint8_t, int> cases[] = {
      {1, 1},   {2, 120}, {11, 129}, {13, 131}, {14, 14}, {15, 165}, {16, 16}, {28, 28},
      {29, -1}, {30, 30}, {41, 41},  {42, -1},  {43, 43}, {53, 53},  {54, -1}, {59, -1},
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

// Held, a directory is listed once until the release, a failed listing is
// tried again, and what is forgotten is gone from the held one; not held,
// each look-up lists.
TEST(HeldListingsTest, ListsEachDirectoryOnceWhileHeld) {
  HeldListings<std::string, std::string> listings;
  int calls = 0;
  DosError next_error = DosError::kNone;
  auto entries_of = [&](const std::string& dir) {
    const Result<const Listing<std::string>*> listed =
        listings.of(dir, [&](Listing<std::string>& listing) {
          ++calls;
          if (next_error != DosError::kNone) return next_error;
          listing.entries = {dir + "/a", dir + "/b"};
          return DosError::kNone;
        });
    return listed.ok() ? listed.value()->entries : std::vector<std::string>{"error"};
  };
  entries_of("x");
  entries_of("x");
  EXPECT_EQ(calls, 2);

  calls = 0;
  listings.hold();
  EXPECT_EQ(entries_of("x"), (std::vector<std::string>{"x/a", "x/b"}));
  EXPECT_EQ(entries_of("y"), (std::vector<std::string>{"y/a", "y/b"}));
  EXPECT_EQ(entries_of("x"), (std::vector<std::string>{"x/a", "x/b"}));
  EXPECT_EQ(calls, 2);
  listings.forget("x", [](const std::string& name) { return name == "x/a"; });
  EXPECT_EQ(entries_of("x"), std::vector<std::string>{"x/b"});
  EXPECT_EQ(entries_of("y"), (std::vector<std::string>{"y/a", "y/b"}));

  next_error = DosError::kGeneralFailure;
  EXPECT_EQ(entries_of("z"), std::vector<std::string>{"error"});
  next_error = DosError::kNone;
  EXPECT_EQ(entries_of("z"), (std::vector<std::string>{"z/a", "z/b"}));
  EXPECT_EQ(calls, 4);

  listings.release();
  EXPECT_EQ(entries_of("x"), (std::vector<std::string>{"x/a", "x/b"}));
  EXPECT_EQ(calls, 5);
}

// A new file's name, as each host makes it, is recognised as one beside its
// target, in any case of the target's letters, and beside no other name;
// the target's name is cut as the made name cuts it, so that a long one's
// new files are recognised too. A made name with one ending character
// changed into one the host never gives is not.
TEST(TemporaryNamesTest, WhatAHostMakesIsWhatItRecognises) {
  const std::string long_name(250, 'n');
  const struct Case {
    const char* what;
    const TemporaryEnding& ending;
    std::string target;
    char foreign;  // an ending character the host never gives
  } cases[] = {
      {"POSIX", kPosixEnding, "KIVOTA.DAT", '.'},
      {"Windows", kWindowsEnding, "kivota.OLD", 'a'},
      {"POSIX, a long name", kPosixEnding, long_name, '-'},
      {"Windows, a long name", kWindowsEnding, long_name, 'G'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const uint64_t value : {uint64_t{0}, uint64_t{0xFFFFFFFF}, uint64_t{0x123456789ABCDEF}}) {
      const std::string made = temporary_name<char>(c.target, c.ending, value);
      EXPECT_EQ(made.size(), 1 + std::min(c.target.size(), kTemporaryNameKeep) +
                                 kTemporaryMarker.size() + c.ending.length);
      EXPECT_TRUE(is_temporary_of<char>(made, c.target, c.ending)) << made;
      std::string other_case = c.target;
      for (char& ch : other_case) ch = static_cast<char>(std::toupper(ch));
      EXPECT_TRUE(is_temporary_of<char>(made, other_case, c.ending)) << made;
      EXPECT_FALSE(is_temporary_of<char>(made, "NOTES.TXT", c.ending)) << made;
      std::string foreign = made;
      foreign.back() = c.foreign;
      EXPECT_FALSE(is_temporary_of<char>(foreign, c.target, c.ending)) << foreign;
      EXPECT_FALSE(is_temporary_of<char>(made + "0", c.target, c.ending)) << made;
    }
  }
  // Windows names are wide; the same rules hold.
  const std::wstring made = temporary_name<wchar_t>(L"KIVOTA.DAT", kWindowsEnding, 0xBEEF);
  EXPECT_EQ(made, L".KIVOTA.DAT.migra-0000BEEF");
  EXPECT_TRUE(is_temporary_of<wchar_t>(made, L"kivota.dat", kWindowsEnding));
  EXPECT_FALSE(
      is_temporary_of<wchar_t>(L".KIVOTA.DAT.MIGRA-0000BEEF", L"kivota.dat", kWindowsEnding));
}

}  // namespace
}  // namespace migra::common
