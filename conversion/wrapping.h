// Sentences that MIGRA adds to the screen, broken into rows at blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace migra {

// The rows of `text` on a screen where a row holds `width` characters: each
// row as long as it can be, broken at a blank (which is dropped); a word
// longer than a row is cut. A width below 1 counts as 1. The empty text is
// one empty row.
std::vector<std::string> wrap_words(std::string_view text, size_t width);

}  // namespace migra
