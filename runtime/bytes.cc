/*
 * Byte-for-byte text helpers that take no account of the locale: capitals, words cut out as views,
 * and the look-up of an environment entry.
 */
#include "runtime/bytes.h"

namespace migra {

Bytes fold_upper(std::string_view text) {
  Bytes out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(separators, i);
    if (i == std::string_view::npos) break;
    size_t end = text.find_first_of(separators, i);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::optional<Bytes> environment_value(const std::vector<Bytes>& entries, std::string_view name) {
  for (const Bytes& entry : entries) {
    // For the name "COMSPEC", "COMSPEC=X" gives "X" and "COMSPEC=" gives an empty value, not
    // nullopt; "COMSPEC2=X" fails because '2' stands at index 7. The size test keeps that index
    // inside the entry.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace migra
