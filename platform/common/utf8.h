// The well-formed UTF-8 sequences, by their lead byte: how long each is and
// which bytes may follow. Overlong forms, the surrogates (U+D800-U+DFFF) and
// everything past U+10FFFF are not well-formed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace migra::common {

// What a lead byte says of its sequence.
struct Utf8Lead {
  size_t length = 0;    // bytes in the sequence, the lead included; 0: not a lead
  char32_t bits = 0;    // the character's bits that the lead carries
  uint8_t low = 0x80;   // the range of the second byte; the later ones
  uint8_t high = 0xBF;  // are always 0x80-0xBF
};

// The sequence that `lead` starts. An ASCII byte is a sequence of one.
constexpr Utf8Lead utf8_lead(uint8_t lead) {
  if (lead < 0x80) return {1, lead};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, lead & 0x1Fu};
  if (lead == 0xE0) return {3, lead & 0x0Fu, 0xA0, 0xBF};  // no overlong form
  if (lead == 0xED) return {3, lead & 0x0Fu, 0x80, 0x9F};  // no surrogate
  if (lead >= 0xE1 && lead <= 0xEF) return {3, lead & 0x0Fu};
  if (lead == 0xF0) return {4, lead & 0x07u, 0x90, 0xBF};  // no overlong form
  if (lead == 0xF4) return {4, lead & 0x07u, 0x80, 0x8F};  // nothing past U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {4, lead & 0x07u};
  return {};  // a continuation byte, C0, C1 or F5-FF
}

// Whether `byte` may stand at `index` (1 for the second byte) of the
// sequence that `lead` starts.
constexpr bool utf8_follows(const Utf8Lead& lead, size_t index, uint8_t byte) {
  if (index == 1) return byte >= lead.low && byte <= lead.high;
  return byte >= 0x80 && byte <= 0xBF;
}

// The character so far with one more byte of its sequence added.
constexpr char32_t utf8_add(char32_t c, uint8_t byte) { return (c << 6) | (byte & 0x3Fu); }

}  // namespace migra::common
