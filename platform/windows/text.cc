/*
 * Converts strings between UTF-16 and either code page 437, one character at a time, or UTF-8,
 * through the system's converters. No function here fails outright: dos_from_wide replaces what it
 * cannot map, and the UTF-8 pair returns an empty string when the system refuses.
 */
#include "platform/windows/text.h"

#include <windows.h>

#include "platform/common/cp437.h"

namespace migra::windows {

std::wstring wide_from_dos(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Through uint8_t, since a signed char of 0x80 or above would widen to a negative value.
    out += static_cast<wchar_t>(common::cp437_text_to_unicode(static_cast<uint8_t>(c)));
  }
  return out;
}

std::string dos_from_wide(std::wstring_view text, char unmappable, bool* lossless) {
  std::string out;
  out.reserve(text.size());
  bool all = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = static_cast<char16_t>(text[i]);
    // The low half is skipped and the high half, which has no code page byte, is looked up alone:
    // D83D DE00 becomes one '?', not two.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) ++i;
    }
    if (std::optional<uint8_t> code = common::unicode_to_cp437_text(c)) {
      out += static_cast<char>(*code);
    } else {
      out += unmappable;
      all = false;
    }
  }
  if (lossless) *lossless = all;
  return out;
}

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // This call only measures. A length of 0 would be an error, hence the early return for empty
  // text.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
  return out;
}

}  // namespace migra::windows
