/*
 * Words gather in a pending row, which joins the result once the next word no longer fits.
 */
#include "conversion/wrapping.h"

namespace migra {

std::vector<std::string> wrap_words(std::string_view text, size_t width) {
  // At width 0 the cutting loop below would remove nothing and never end.
  if (width < 1) width = 1;
  std::vector<std::string> rows;
  std::string row;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (!row.empty() && row.size() + 1 + word.size() <= width) {
      (row += ' ') += word;
      continue;
    }
    if (!row.empty()) rows.push_back(std::move(row));
    row.clear();
    // The last piece stays pending, never empty: at width 4, "abcdefgh" gives row "abcd" and
    // leaves "efgh".
    while (word.size() > width) {
      rows.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    row = word;
  }
  // Blanks alone also give one empty row.
  if (!row.empty() || rows.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace migra
