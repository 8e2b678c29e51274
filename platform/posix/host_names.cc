#include "platform/posix/host_names.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdint>

#include "platform/common/cp437.h"

namespace migra::posix {

namespace {

// One step of reading UTF-8: a well-formed character and its length, or the
// length of the maximal ill-formed part (at least one byte), which counts as
// one character that cannot be mapped.
struct Decoded {
  char32_t c = 0;
  size_t length = 1;
  bool ok = false;
};

// Reads the character at `at`, by the table of well-formed sequences: no
// overlong form, no surrogate, nothing past U+10FFFF.
Decoded decode_utf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};
  size_t follow;
  char32_t c;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (size_t i = 1; i <= follow; ++i) {
    if (at + i >= text.size()) return {0, i, false};
    const uint8_t next = byte(at + i);
    if (next < low || next > high) return {0, i, false};
    c = (c << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {c, follow + 1, true};
}

bool is_utf8_codeset(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

HostNames::Encoding HostNames::locale_encoding(const std::vector<Bytes>& environment) {
  std::optional<Bytes> name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = environment_value(environment, variable);
    if (name && !name->empty()) break;
    name.reset();
  }
  if (!name || name->find('\0') != Bytes::npos) return Encoding::kBytes;
  // The locale is looked up, not set: the program's number formatting and
  // character classes stay those of the C locale. A locale that the system
  // does not have is the C locale, as setlocale() falls back to it.
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name->c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return Encoding::kBytes;
  const bool utf8 = is_utf8_codeset(::nl_langinfo_l(CODESET, locale));
  ::freelocale(locale);
  return utf8 ? Encoding::kUtf8 : Encoding::kBytes;
}

Bytes HostNames::from_host(std::string_view text, bool* lossless) const {
  if (lossless) *lossless = true;
  if (encoding_ == Encoding::kBytes) return Bytes(text);
  Bytes out;
  out.reserve(text.size());
  bool all = true;
  for (size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    at += d.length;
    std::optional<uint8_t> code;
    if (d.ok) code = common::unicode_to_cp437_text(d.c);
    if (code) {
      out += static_cast<char>(*code);
    } else {
      out += '?';
      all = false;
    }
  }
  if (lossless) *lossless = all;
  return out;
}

std::string HostNames::to_host(std::string_view bytes) const {
  if (encoding_ == Encoding::kBytes) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    common::append_utf8(out, common::cp437_text_to_unicode(static_cast<uint8_t>(b)));
  }
  return out;
}

std::optional<std::string> HostNames::host_name(std::string_view name) const {
  if (encoding_ == Encoding::kUtf8 && name.find('?') != std::string_view::npos) {
    return std::nullopt;
  }
  return to_host(name);
}

}  // namespace migra::posix
