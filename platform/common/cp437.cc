/*
 * Converts between PC character codes and Unicode under two readings: as glyphs, where codes 1-31
 * and 127 are pictures, and as text, where codes below 128 keep their ASCII meaning. Both readings
 * share kHigh for codes 128-255. Decoding indexes a table and encoding searches the same table in
 * order, so changing an entry changes both directions.
 */
#include "platform/common/cp437.h"

#include <array>

namespace migra::common {

namespace {

// Codes 0-31 and 127-255; 32-126 are ASCII.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr std::array<char32_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

constexpr char32_t kHouse = 0x2302;  // code 127

// One-way look-alikes: U+03B2 encodes to 225, but 225 decodes to U+00DF from kHigh.
struct Alias {
  char32_t unicode;
  uint8_t code;
};
constexpr std::array<Alias, 4> kAliases = {{
    {0x03B2, 225},  // β drawn as ß
    {0x03BC, 230},  // μ drawn as µ
    {0x2126, 234},  // Ω (ohm sign)
    {0x2211, 228},  // ∑ drawn as Σ
}};

}  // namespace

char32_t cp437_to_unicode(uint8_t code) {
  if (code < 32) return kLow[code];
  if (code < 127) return code;
  if (code == 127) return kHouse;
  return kHigh[code - 128u];
}

// The lead byte's high bits tell the sequence length, and each later byte carries six bits under
// 0x80. U+2302 takes the three-byte branch and becomes E2 8C 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<uint8_t> unicode_to_cp437(char32_t c) {
  if (c >= 32 && c < 127) return static_cast<uint8_t>(c);
  if (c == kHouse) return uint8_t{127};
  // Starts at 1 because kLow[0] is U+0020, which the ASCII test above has already answered with
  // 32. U+0000 is in no table and gives nullopt.
  for (size_t i = 1; i < kLow.size(); ++i) {
    if (kLow[i] == c) return static_cast<uint8_t>(i);
  }
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<uint8_t>(128 + i);
  }
  // Reached only when no table holds the character, so an exact match wins over a look-alike.
  for (const Alias& a : kAliases) {
    if (a.unicode == c) return a.code;
  }
  return std::nullopt;
}

char32_t cp437_text_to_unicode(uint8_t code) {
  if (code < 128) return code;
  return kHigh[code - 128u];
}

// Unlike unicode_to_cp437, this tries neither kLow nor kAliases: U+263A gives nullopt here but 1
// there, and U+0001 gives 1 here but nullopt there.
std::optional<uint8_t> unicode_to_cp437_text(char32_t c) {
  if (c < 128) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<uint8_t>(128 + i);
  }
  return std::nullopt;
}

}  // namespace migra::common
