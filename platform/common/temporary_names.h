// The names of the new files that stand beside a file until they take its
// place (a replacement, a copy's destination): ".<NAME>.migra-" and an
// ending that each host makes as its own calls want it (six characters on
// POSIX, as mkostemp fills them; eight hex digits on Windows).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace migra::common {

// The characters of the target's name kept in the new file's name, so that
// the new name stays within the system's name length.
inline constexpr size_t kTemporaryNameKeep = 200;

// What follows the target's name and comes before the host's ending.
inline constexpr std::string_view kTemporaryMarker = ".migra-";

// The new file's name for the target `name`, without the host's ending.
template <typename Char>
std::basic_string<Char> temporary_stem(std::basic_string_view<Char> name) {
  std::basic_string<Char> stem(1, Char('.'));
  stem.append(name.substr(0, kTemporaryNameKeep));
  for (const char c : kTemporaryMarker) stem += static_cast<Char>(c);
  return stem;
}

}  // namespace migra::common
