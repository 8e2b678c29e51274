// Text as it can stand on one line of a message or of the debug log: control
// bytes and DEL written as \xNN (two capital hex digits), every other byte as
// it is.
#pragma once

#include <string>
#include <string_view>

namespace migra::common {

inline void append_printable(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

inline std::string printable(std::string_view text) {
  std::string out;
  append_printable(out, text);
  return out;
}

}  // namespace migra::common
