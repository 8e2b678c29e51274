#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/pc_keys.h"
#include "platform/posix/terminal/key_decoder.h"

namespace migra::terminal {
namespace {

using common::kBackspace;
using common::kCtrlC;
using common::kDel;
using common::kEnter;
using common::kEsc;
using common::kTab;
using namespace common::scan;
using std::chrono::milliseconds;

const Time kT0 = Time{} + std::chrono::hours(1);

Key ext(Code scan) { return Key{0, scan}; }
Key chr(uint8_t code) { return Key{code, 0}; }

std::vector<Key> drain(KeyDecoder& d) {
  std::vector<Key> keys;
  while (std::optional<Key> k = d.next()) keys.push_back(*k);
  return keys;
}

// Feeds all bytes at once, as one read.
std::vector<Key> decode_whole(TerminalFamily family, const std::string& bytes) {
  KeyDecoder d(family);
  d.feed(bytes, kT0);
  EXPECT_FALSE(d.deadline().has_value()) << "left pending";
  return drain(d);
}

// Feeds one byte per read, a few milliseconds apart (well inside the Escape
// timeout), telling the decoder the time between reads.
std::vector<Key> decode_split(TerminalFamily family, const std::string& bytes) {
  KeyDecoder d(family);
  std::vector<Key> keys;
  Time t = kT0;
  for (char ch : bytes) {
    d.feed(static_cast<uint8_t>(ch), t);
    t += milliseconds(10);
    d.on_time(t);
    for (Key k : drain(d)) keys.push_back(k);
  }
  EXPECT_FALSE(d.deadline().has_value()) << "left pending";
  return keys;
}

std::string printable(const std::string& s) {
  std::string out;
  for (char ch : s) out += ch == '\x1b' ? std::string("ESC") : std::string(1, ch);
  return out;
}

struct SequenceCase {
  const char* bytes;
  Key key;
};

void check_family(TerminalFamily family, const std::vector<SequenceCase>& cases) {
  for (const SequenceCase& c : cases) {
    const std::string bytes(c.bytes);
    SCOPED_TRACE(printable(bytes));
    EXPECT_EQ(decode_whole(family, bytes), std::vector<Key>{c.key});
    EXPECT_EQ(decode_split(family, bytes), std::vector<Key>{c.key});
  }
}

// clang-format off
TEST(KeyDecoderTest, XtermKeys) {
  check_family(TerminalFamily::kXterm, {
      {"\x1bOP", ext(kF1)}, {"\x1bOQ", ext(kF2)}, {"\x1bOR", ext(kF3)}, {"\x1bOS", ext(kF4)},
      {"\x1b[15~", ext(kF5)}, {"\x1b[17~", ext(kF6)}, {"\x1b[18~", ext(kF7)},
      {"\x1b[19~", ext(kF8)}, {"\x1b[20~", ext(kF9)}, {"\x1b[21~", ext(kF10)},
      {"\x1b[23~", ext(kF11)}, {"\x1b[24~", ext(kF12)},
      {"\x1b[A", ext(kUp)}, {"\x1b[B", ext(kDown)}, {"\x1b[C", ext(kRight)}, {"\x1b[D", ext(kLeft)},
      {"\x1bOA", ext(kUp)}, {"\x1bOB", ext(kDown)}, {"\x1bOC", ext(kRight)}, {"\x1bOD", ext(kLeft)},
      {"\x1b[H", ext(kHome)}, {"\x1b[F", ext(kEnd)}, {"\x1bOH", ext(kHome)}, {"\x1bOF", ext(kEnd)},
      {"\x1b[2~", ext(kInsert)}, {"\x1b[3~", ext(kDelete)},
      {"\x1b[5~", ext(kPgUp)}, {"\x1b[6~", ext(kPgDn)},
      // Modified keys: the PC's code where it has one, else the plain key.
      {"\x1b[1;5D", ext(kCtrlLeft)}, {"\x1b[1;5C", ext(kCtrlRight)}, {"\x1b[1;5A", ext(kCtrlUp)},
      {"\x1b[1;5B", ext(kCtrlDown)}, {"\x1b[1;5H", ext(kCtrlHome)}, {"\x1b[1;5F", ext(kCtrlEnd)},
      {"\x1b[5;5~", ext(kCtrlPgUp)}, {"\x1b[6;5~", ext(kCtrlPgDn)}, {"\x1b[2;5~", ext(kCtrlInsert)},
      {"\x1b[3;5~", ext(kCtrlDelete)}, {"\x1b[1;3A", ext(kAltUp)}, {"\x1b[6;3~", ext(kAltPgDn)},
      {"\x1b[1;2A", ext(kUp)}, {"\x1b[1;2D", ext(kLeft)}, {"\x1b[3;2~", ext(kDelete)},
      {"\x1b[1;2P", ext(kShiftF1)}, {"\x1b[1;5P", ext(kCtrlF1)}, {"\x1b[1;3P", ext(kAltF1)},
      {"\x1b[21;2~", ext(kShiftF10)}, {"\x1b[21;5~", ext(kCtrlF10)}, {"\x1b[21;3~", ext(kAltF10)},
      {"\x1b[23;2~", ext(kShiftF11)}, {"\x1b[23;5~", ext(kCtrlF11)}, {"\x1b[23;3~", ext(kAltF11)},
      {"\x1b[24;2~", ext(kShiftF12)}, {"\x1b[24;5~", ext(kCtrlF12)}, {"\x1b[24;3~", ext(kAltF12)},
      {"\x1b[1;2S", ext(kShiftF4)}, {"\x1b[15;2~", ext(kShiftF5)},
      // Several modifiers: Alt before Ctrl before Shift.
      {"\x1b[1;6D", ext(kCtrlLeft)}, {"\x1b[1;7D", ext(kAltLeft)}, {"\x1b[1;4P", ext(kAltF1)},
      // Meta counts as Alt: alone, with Shift, and before Ctrl; with all
      // three, the highest modifier xterm sends.
      {"\x1b[1;9A", ext(kAltUp)}, {"\x1b[1;9P", ext(kAltF1)}, {"\x1b[6;9~", ext(kAltPgDn)},
      {"\x1b[1;10D", ext(kAltLeft)}, {"\x1b[21;10~", ext(kAltF10)},
      {"\x1b[1;13C", ext(kAltRight)}, {"\x1b[1;14F", ext(kAltEnd)}, {"\x1b[24;13~", ext(kAltF12)},
      {"\x1b[1;16A", ext(kAltUp)},
      {"\x1b[Z", ext(kShiftTab)},
      // Old xterm: the modifier inside SS3; keypad in application mode.
      {"\x1bO5P", ext(kCtrlF1)},
      {"\x1bOM", chr(kEnter)}, {"\x1bOq", chr('1')}, {"\x1bOk", chr('+')},
  });
}
// clang-format on

TEST(KeyDecoderTest, ScreenAndTmuxKeys) {
  // clang-format off
  check_family(TerminalFamily::kScreen, {
      {"\x1bOP", ext(kF1)}, {"\x1bOS", ext(kF4)}, {"\x1b[15~", ext(kF5)}, {"\x1b[24~", ext(kF12)},
      {"\x1b[1~", ext(kHome)}, {"\x1b[4~", ext(kEnd)},
      {"\x1b[2~", ext(kInsert)}, {"\x1b[3~", ext(kDelete)},
      {"\x1b[5~", ext(kPgUp)}, {"\x1b[6~", ext(kPgDn)},
      {"\x1bOA", ext(kUp)}, {"\x1b[B", ext(kDown)},
      {"\x1b[1;5D", ext(kCtrlLeft)}, {"\x1b[1;5C", ext(kCtrlRight)}, {"\x1b[1;2P", ext(kShiftF1)},
  });
  // clang-format on
}

TEST(KeyDecoderTest, LinuxConsoleKeys) {
  // clang-format off
  check_family(TerminalFamily::kLinuxConsole, {
      {"\x1b[[A", ext(kF1)}, {"\x1b[[B", ext(kF2)}, {"\x1b[[C", ext(kF3)}, {"\x1b[[D", ext(kF4)},
      {"\x1b[[E", ext(kF5)}, {"\x1b[17~", ext(kF6)}, {"\x1b[21~", ext(kF10)},
      {"\x1b[23~", ext(kF11)}, {"\x1b[24~", ext(kF12)},
      {"\x1b[1~", ext(kHome)}, {"\x1b[4~", ext(kEnd)},
      {"\x1b[2~", ext(kInsert)}, {"\x1b[3~", ext(kDelete)},
      {"\x1b[5~", ext(kPgUp)}, {"\x1b[6~", ext(kPgDn)},
      {"\x1b[A", ext(kUp)}, {"\x1b[D", ext(kLeft)}, {"\x1b[G", ext(kCenter)},
      // F13-F20 are Shift-F1..F8 there.
      {"\x1b[25~", ext(kShiftF1)}, {"\x1b[26~", ext(kShiftF2)}, {"\x1b[28~", ext(kShiftF3)},
      {"\x1b[29~", ext(kShiftF4)}, {"\x1b[31~", ext(kShiftF5)}, {"\x1b[34~", ext(kShiftF8)},
  });
  // clang-format on
}

// clang-format off
TEST(KeyDecoderTest, RxvtKeys) {
  check_family(TerminalFamily::kRxvt, {
      {"\x1b[11~", ext(kF1)}, {"\x1b[12~", ext(kF2)}, {"\x1b[13~", ext(kF3)},
      {"\x1b[14~", ext(kF4)}, {"\x1b[15~", ext(kF5)}, {"\x1b[21~", ext(kF10)},
      {"\x1b[23~", ext(kF11)}, {"\x1b[24~", ext(kF12)},
      {"\x1b[7~", ext(kHome)}, {"\x1b[8~", ext(kEnd)}, {"\x1b[2~", ext(kInsert)},
      {"\x1b[3~", ext(kDelete)}, {"\x1b[5~", ext(kPgUp)}, {"\x1b[6~", ext(kPgDn)},
      {"\x1b[A", ext(kUp)}, {"\x1b[C", ext(kRight)},
      // Shifted function keys count from F3; $ is Shift, ^ Ctrl, @ both.
      {"\x1b[25~", ext(kShiftF3)}, {"\x1b[34~", ext(kShiftF10)},
      {"\x1b[23$", ext(kShiftF11)}, {"\x1b[24$", ext(kShiftF12)}, {"\x1b[3$", ext(kDelete)},
      {"\x1b[11^", ext(kCtrlF1)}, {"\x1b[21^", ext(kCtrlF10)}, {"\x1b[24^", ext(kCtrlF12)},
      {"\x1b[2^", ext(kCtrlInsert)}, {"\x1b[3^", ext(kCtrlDelete)},
      {"\x1b[5^", ext(kCtrlPgUp)}, {"\x1b[7^", ext(kCtrlHome)},
      {"\x1b[23@", ext(kCtrlF11)},
      // Shift-arrows as CSI a-d, Ctrl-arrows as SS3 a-d, Alt as a leading ESC.
      {"\x1b[a", ext(kUp)}, {"\x1bOa", ext(kCtrlUp)}, {"\x1bOb", ext(kCtrlDown)},
      {"\x1bOc", ext(kCtrlRight)}, {"\x1bOd", ext(kCtrlLeft)},
      {"\x1b\x1b[A", ext(kAltUp)}, {"\x1b\x1b[11~", ext(kAltF1)},
  });
}
// clang-format on

TEST(KeyDecoderTest, PlainBytes) {
  // clang-format off
  const std::vector<std::pair<uint8_t, Key>> cases = {
      {'\r', chr(kEnter)}, {'\n', chr('\n')}, {kDel, chr(kBackspace)}, {'\b', chr(kBackspace)},
      {'\t', chr(kTab)}, {kCtrlC, chr(kCtrlC)},  // Ctrl-C is a key
      {1, chr(1)}, {26, chr(26)}, {28, chr(28)}, {0, ext(kCtrl2)},
      {'a', chr('a')}, {'Z', chr('Z')}, {' ', chr(' ')}, {'~', chr('~')}, {'[', chr('[')},
  };
  // clang-format on
  for (const auto& [byte, key] : cases) {
    SCOPED_TRACE(static_cast<int>(byte));
    KeyDecoder d;
    d.feed(byte, kT0);
    EXPECT_EQ(drain(d), std::vector<Key>{key});
    EXPECT_FALSE(d.deadline().has_value());
  }
}

TEST(KeyDecoderTest, LoneEscapeIsResolvedOnlyAfterTheTimeout) {
  KeyDecoder d(TerminalFamily::kXterm, milliseconds(50));
  d.feed(kEsc, kT0);
  EXPECT_FALSE(d.has_key());
  ASSERT_TRUE(d.deadline().has_value());
  EXPECT_EQ(*d.deadline(), kT0 + milliseconds(50));
  d.on_time(kT0 + milliseconds(49));
  EXPECT_FALSE(d.has_key());
  d.on_time(kT0 + milliseconds(50));
  EXPECT_EQ(drain(d), std::vector<Key>{chr(kEsc)});
  EXPECT_FALSE(d.deadline().has_value());
}

TEST(KeyDecoderTest, EscapeThenALateByteIsTwoKeys) {
  // The byte after the timeout resolves the Escape first, even when the
  // caller did not call on_time in between.
  KeyDecoder d(TerminalFamily::kXterm, milliseconds(50));
  d.feed(kEsc, kT0);
  d.feed('x', kT0 + milliseconds(60));
  EXPECT_EQ(drain(d), (std::vector<Key>{chr(kEsc), chr('x')}));
  d.feed(kEsc, kT0 + milliseconds(100));
  d.feed('[', kT0 + milliseconds(200));
  d.feed('A', kT0 + milliseconds(201));
  EXPECT_EQ(drain(d), (std::vector<Key>{chr(kEsc), chr('['), chr('A')}));
}

TEST(KeyDecoderTest, EscapeTwiceThenTimeoutIsTwoEscapes) {
  KeyDecoder d;
  d.feed("\x1b\x1b", kT0);
  d.on_time(kT0 + std::chrono::seconds(1));
  EXPECT_EQ(drain(d), (std::vector<Key>{chr(kEsc), chr(kEsc)}));
}

TEST(KeyDecoderTest, EscapeFollowedQuicklyByAKeyIsAlt) {
  // clang-format off
  const std::vector<std::pair<char, Key>> cases = {
      {'q', ext(kAltQ)}, {'P', ext(kAltP)}, {'a', ext(kAltA)}, {'L', ext(kAltL)}, {'z', ext(kAltZ)},
      {'m', ext(kAltM)}, {'x', ext(kAltX)}, {'1', ext(kAlt1)}, {'9', ext(kAlt9)}, {'0', ext(kAlt0)},
      {'-', ext(kAltMinus)}, {'=', ext(kAltEquals)},
      {kDel, ext(kAltBackspace)}, {'\r', ext(kAltEnter)},
      {'!', chr('!')},  // no Alt form on the PC: the plain key
  };
  // clang-format on
  for (const auto& [byte, key] : cases) {
    SCOPED_TRACE(byte);
    KeyDecoder d(TerminalFamily::kXterm, milliseconds(50));
    d.feed(kEsc, kT0);
    d.on_time(kT0 + milliseconds(20));
    d.feed(static_cast<uint8_t>(byte), kT0 + milliseconds(30));
    d.on_time(kT0 + std::chrono::seconds(5));
    EXPECT_EQ(drain(d), std::vector<Key>{key});
  }
}

TEST(KeyDecoderTest, BareCsiOrSs3AfterTimeoutIsAltKey) {
  for (const auto& [bytes, key] : std::vector<std::pair<std::string, Key>>{
           {"\x1b[", ext(kAltLeftBracket)}, {"\x1bO", ext(kAltO)}}) {
    KeyDecoder d;
    d.feed(bytes, kT0);
    EXPECT_FALSE(d.has_key());
    d.on_time(kT0 + std::chrono::seconds(1));
    EXPECT_EQ(drain(d), std::vector<Key>{key});
  }
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  // clang-format off
  const std::vector<std::string> unknown = {
      "\x1b[99~",        // no such key number
      "\x1b[?1;2c",      // a device attributes answer
      "\x1b[1;5Y",       // no such final letter
      "\x1b[1:2A",       // sub-parameters
      "\x1b[2;99~",      // modifier out of range
      "\x1bOz",          // no such SS3 key
      "\x1b[12;40R",     // a cursor report (row above 1)
      "\x1b[>0;276;0c",  // secondary device attributes
      "\x1b[" + std::string(40, '1') + ";5~",  // over-long
      "\x1b[1 q",        // with an intermediate byte
  };
  // clang-format on
  for (const std::string& seq : unknown) {
    SCOPED_TRACE(printable(seq));
    EXPECT_EQ(decode_whole(TerminalFamily::kXterm, seq + "a"), std::vector<Key>{chr('a')});
    EXPECT_EQ(decode_split(TerminalFamily::kXterm, seq + "a"), std::vector<Key>{chr('a')});
  }
}

TEST(KeyDecoderTest, StartedSequenceWaitsForItsFinalByteWithoutTimeout) {
  KeyDecoder d;
  d.feed("\x1b[1;5", kT0);
  EXPECT_FALSE(d.deadline().has_value());
  d.on_time(kT0 + std::chrono::seconds(10));
  EXPECT_FALSE(d.has_key());
  d.feed('D', kT0 + std::chrono::seconds(11));
  EXPECT_EQ(drain(d), std::vector<Key>{ext(kCtrlLeft)});
}

TEST(KeyDecoderTest, SequenceCutOffByControlByteIsDropped) {
  // A sequence that cannot go on is dropped; the byte that ended it counts.
  EXPECT_EQ(decode_whole(TerminalFamily::kXterm, "\x1b[12\rb"),
            (std::vector<Key>{chr(kEnter), chr('b')}));
  EXPECT_EQ(decode_whole(TerminalFamily::kXterm, "\x1b[1;\x1b[A"), std::vector<Key>{ext(kUp)});
}

TEST(KeyDecoderTest, KeysInOneReadComeOutInOrder) {
  EXPECT_EQ(decode_whole(TerminalFamily::kXterm, "a\x1b[Ab\x1bOP\x1b[1;5Dc\r"),
            (std::vector<Key>{chr('a'), ext(kUp), chr('b'), ext(kF1), ext(kCtrlLeft), chr('c'),
                              chr(kEnter)}));
}

TEST(KeyDecoderTest, Utf8CharactersGiveOneKeyEach) {
  const std::vector<std::pair<std::string, Key>> cases = {
      {"\xc3\xa9", chr(130)},          // é
      {"\xc3\xbc", chr(129)},          // ü
      {"\xc3\x87", chr(128)},          // Ç
      {"\xe2\x96\x88", chr(219)},      // █
      {"\xe2\x95\x94", chr(201)},      // ╔
      {"\xc2\xa0", chr(255)},          // no-break space
      {"\xe2\x98\xba", chr(1)},        // ☺
      {"\xce\xb2", chr(225)},          // Greek beta, drawn as ß
      {"\xe2\x82\xac", chr('?')},      // € is not in the PC set
      {"\xf0\x9f\x98\x80", chr('?')},  // nor is an emoji
      {"\xc2\x85", chr('?')},          // a C1 control
      {"\x1b\xc3\xa9", chr(130)},      // Alt with a character: the character
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(printable(bytes));
    EXPECT_EQ(decode_whole(TerminalFamily::kXterm, bytes), std::vector<Key>{key});
    EXPECT_EQ(decode_split(TerminalFamily::kXterm, bytes), std::vector<Key>{key});
  }
}

// xterm's default Alt sets the key's eighth bit and sends that character in
// UTF-8 (or as the byte on an 8-bit terminal): where code page 437 lacks it,
// it is Alt with the key; where it has it, the character. ESC and the key is
// Alt with the key however the terminal sends it.
TEST(KeyDecoderTest, AltAsTheEighthBitGivesTheAltKeyWhereTheCharacterIsNotInThePcSet) {
  // clang-format off
  const std::vector<std::pair<std::string, Key>> cases = {
      {"\xc3\xb8", ext(kAltX)},  // ø: Alt-X
      {"\xc3\xa3", ext(kAltC)},  // ã: Alt-C
      {"\xc3\xb0", ext(kAltP)},  // ð: Alt-P
      {"\xc3\xb5", ext(kAltU)},  // õ: Alt-U
      {"\xc2\xb3", ext(kAlt3)},  // ³: Alt-3
      {"\xc2\xb1", chr(241)},    // ± is in the PC set: the character, not Alt-1
      {"\xf8", ext(kAltX)},       // the byte, from an 8-bit terminal
      {"\xc3\xa4", chr(132)},    // ä is in the PC set: the character, not Alt-D
      {"\xc3\xbe", chr('?')},    // þ: Alt-~ has no PC form
      {"\x1bx", ext(kAltX)},
  };
  // clang-format on
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(printable(bytes));
    EXPECT_EQ(decode_whole(TerminalFamily::kXterm, bytes), std::vector<Key>{key});
    EXPECT_EQ(decode_split(TerminalFamily::kXterm, bytes), std::vector<Key>{key});
  }
}

TEST(KeyDecoderTest, InvalidUtf8GivesOneKeyPerBrokenCharacter) {
  // clang-format off
  const std::vector<std::pair<std::string, std::vector<Key>>> cases = {
      // A lone byte is read as Latin-1 (a terminal sending 8-bit text).
      {"\xe9" "a", {chr(130), chr('a')}},
      {"\xfc", {chr(129)}},
      {"\x80", {chr('?')}},
      // A cut-off sequence is one unmappable character.
      {"\xe2\x82" "a", {chr('?'), chr('a')}},
      {"\xf0\x9f\x98\x1b[A", {chr('?'), ext(kUp)}},
      // Overlong forms and surrogates are not UTF-8: byte by byte, Latin-1.
      {"\xe0\x80" "b", {chr(133), chr('?'), chr('b')}},
      {"\xed\xa0\x80", {chr(161), chr(255), chr('?')}},
  };
  // clang-format on
  for (const auto& [bytes, keys] : cases) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder d;
    d.feed(bytes, kT0);
    d.on_time(kT0 + std::chrono::seconds(1));
    EXPECT_EQ(drain(d), keys);
  }
}

TEST(KeyDecoderTest, CutOffUtf8AtTheEndResolvesAfterTheTimeout) {
  KeyDecoder d(TerminalFamily::kXterm, milliseconds(50));
  d.feed("\xe2\x96", kT0);
  EXPECT_FALSE(d.has_key());
  d.on_time(kT0 + milliseconds(50));
  EXPECT_EQ(drain(d), std::vector<Key>{chr('?')});
}

TEST(KeyDecoderTest, ExpectedCursorReportIsSwallowedOnce) {
  KeyDecoder d;
  d.expect_cursor_report();
  d.feed("\x1b[1;2R", kT0);  // also Shift-F3 on xterm
  EXPECT_FALSE(d.has_key());
  d.feed("\x1b[1;2R", kT0);
  EXPECT_EQ(drain(d), std::vector<Key>{ext(kShiftF3)});
}

TEST(KeyDecoderTest, ResetDropsKeysAndPartialInput) {
  KeyDecoder d;
  d.feed("ab\x1b[1;", kT0);
  d.reset();
  EXPECT_FALSE(d.has_key());
  EXPECT_FALSE(d.deadline().has_value());
  d.feed("5D", kT0);
  EXPECT_EQ(drain(d), (std::vector<Key>{chr('5'), chr('D')}));
}

TEST(KeyDecoderTest, FamilyFromTerm) {
  // clang-format off
  const std::vector<std::pair<const char*, TerminalFamily>> cases = {
      {"xterm-256color", TerminalFamily::kXterm}, {"", TerminalFamily::kXterm},
      {"vt100", TerminalFamily::kXterm},          {"screen-256color", TerminalFamily::kScreen},
      {"tmux-256color", TerminalFamily::kScreen}, {"linux", TerminalFamily::kLinuxConsole},
      {"rxvt-unicode-256color", TerminalFamily::kRxvt}, {"rxvt", TerminalFamily::kRxvt},
  };
  // clang-format on
  for (const auto& [term, family] : cases) EXPECT_EQ(family_from_term(term), family) << term;
}

}  // namespace
}  // namespace migra::terminal
