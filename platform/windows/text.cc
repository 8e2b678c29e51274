#include "platform/windows/text.h"

#include "platform/common/cp437.h"

namespace migra::windows {

std::wstring wide_from_dos(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) {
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

}  // namespace migra::windows
