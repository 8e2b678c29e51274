#include "platform/posix/host_names.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstdint>

#include "platform/common/cp437.h"
#include "platform/common/utf8.h"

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

// Reads the character at `at`, by the table of well-formed sequences.
Decoded decode_utf8(std::string_view text, size_t at) {
  const common::Utf8Lead lead = common::utf8_lead(static_cast<uint8_t>(text[at]));
  if (lead.length == 0) return {};
  char32_t c = lead.bits;
  for (size_t i = 1; i < lead.length; ++i) {
    if (at + i >= text.size()) return {0, i, false};
    const auto next = static_cast<uint8_t>(text[at + i]);
    if (!common::utf8_follows(lead, i, next)) return {0, i, false};
    c = common::utf8_add(c, next);
  }
  return {c, lead.length, true};
}

// Appends the run of ASCII at `at`, which code page 437 and UTF-8 spell
// alike, to `out` whole and moves `at` past it; false where there is none.
bool take_ascii_run(std::string_view text, size_t& at, std::string& out) {
  const size_t start = at;
  while (at < text.size() && static_cast<uint8_t>(text[at]) < 0x80) ++at;
  out.append(text.substr(start, at - start));
  return at > start;
}

bool is_utf8_codeset(const char* codeset) {
  return codeset != nullptr &&
         (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
}

bool all_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

// The locale's name for character types, as setlocale(LC_CTYPE, "") finds it.
std::optional<Bytes> ctype_locale(const std::vector<Bytes>& environment) {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::optional<Bytes> name = environment_value(environment, variable);
    if (name && !name->empty()) return name;
  }
  return std::nullopt;
}

HostNames::Encoding encoding_of(const std::optional<Bytes>& name) {
  using Encoding = HostNames::Encoding;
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

}  // namespace

HostNames::HostNames(Encoding encoding) : choice_(std::make_shared<Choice>()) {
  choice_->encoding = encoding;
}

HostNames HostNames::of_environment(const std::vector<Bytes>& environment) {
  HostNames names;
  names.choice_->encoding.reset();
  names.choice_->locale = ctype_locale(environment);
  return names;
}

HostNames::Encoding HostNames::locale_encoding(const std::vector<Bytes>& environment) {
  return encoding_of(ctype_locale(environment));
}

HostNames::Encoding HostNames::encoding() const {
  if (!choice_->encoding) choice_->encoding = encoding_of(choice_->locale);
  return *choice_->encoding;
}

Bytes HostNames::from_host(std::string_view text, bool* lossless) const {
  if (lossless) *lossless = true;
  if (all_ascii(text) || encoding() == Encoding::kBytes) return Bytes(text);
  Bytes out;
  out.reserve(text.size());
  bool all = true;
  for (size_t at = 0; at < text.size();) {
    if (take_ascii_run(text, at, out)) continue;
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
  if (all_ascii(bytes) || encoding() == Encoding::kBytes) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    if (take_ascii_run(bytes, at, out)) continue;
    common::append_utf8(out, common::cp437_text_to_unicode(static_cast<uint8_t>(bytes[at])));
    ++at;
  }
  return out;
}

std::optional<std::string> HostNames::host_name(std::string_view name) const {
  if (name.find('?') != std::string_view::npos && encoding() == Encoding::kUtf8) {
    return std::nullopt;
  }
  return to_host(name);
}

}  // namespace migra::posix
