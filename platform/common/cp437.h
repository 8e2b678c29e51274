// The PC character set (code page 437): the glyph shown for each code 0-255,
// as one Unicode character, and its UTF-8 form for a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace migra::common {

// The Unicode character shown for a PC character code. Code 0 is a blank;
// the control codes 1-31 and 127 are their PC glyphs (☺ ☻ ♥ … ⌂).
char32_t cp437_to_unicode(uint8_t code);

// Appends the UTF-8 form of a Unicode character (at most U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// Appends the UTF-8 form of the glyph of a PC character code.
inline void append_cp437_glyph(std::string& out, uint8_t code) {
  append_utf8(out, cp437_to_unicode(code));
}

// The PC character code of a Unicode character, when the PC set has it.
// U+0020 gives 32 (not the blank shown for 0); a few look-alike letters
// (Greek beta, mu, Omega, n-ary sum) give the PC character drawn the same.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

// Code page 437 as a text encoding (names, the environment): codes 0-127 are
// ASCII, control codes included, and 128-255 the PC characters.
char32_t cp437_text_to_unicode(uint8_t code);
// The code of a Unicode character in that encoding; nullopt when code page
// 437 lacks it. The exact inverse of cp437_text_to_unicode.
std::optional<uint8_t> unicode_to_cp437_text(char32_t c);

}  // namespace migra::common
