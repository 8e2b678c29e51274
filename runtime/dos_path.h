// Reading DOS paths: the drive, the separators, "." and "..". Pure code, shared
// by the file service (full paths of open files) and the host's resolver.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/bytes.h"

namespace migra {

// Drives are numbered as DOS numbers them: 0 for A: to 25 for Z:.
inline constexpr int kDriveCount = 26;
inline constexpr int kDriveC = 2;

// A path read into its parts, in the text it was given in: the program's
// bytes, or a host's own characters (UTF-16 on Windows).
template <class Char>
struct BasicDosPath {
  std::optional<int> drive;                         // 0 for A, when the path begins with "X:"
  bool absolute = false;                            // a separator follows the drive (or starts it)
  std::vector<std::basic_string<Char>> components;  // names between separators, empty ones dropped
};
using DosPath = BasicDosPath<char>;

// Splits a path into its drive, its root flag and its components. Only the
// ASCII characters "X:", "\" and "/" mean anything; every other character,
// in any text, is part of a name.
template <class Char>
BasicDosPath<Char> parse_dos_path_text(std::basic_string_view<Char> path) {
  const auto is_separator = [](Char c) { return c == Char('\\') || c == Char('/'); };
  const auto is_drive_letter = [](Char c) {
    return static_cast<std::make_unsigned_t<Char>>(c) < 0x80 && is_letter(static_cast<char>(c));
  };
  BasicDosPath<Char> result;
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == Char(':')) {
    result.drive = (static_cast<int>(path[0]) & 0xDF) - 'A';
    path.remove_prefix(2);
  }
  result.absolute = !path.empty() && is_separator(path.front());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) result.components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The same for the program's bytes.
inline DosPath parse_dos_path(std::string_view path) { return parse_dos_path_text(path); }

// Applies the components of a path to a directory given as components:
// "." stays, ".." goes up (and stays at the root), any other name goes down.
std::vector<Bytes> apply_components(std::vector<Bytes> base, const std::vector<Bytes>& components);

// Components joined by "\".
Bytes join_components(const std::vector<Bytes>& components);

}  // namespace migra
