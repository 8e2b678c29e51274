// Reading DOS paths: the drive, the separators, "." and "..". Pure code, shared
// by the file service (full paths of open files) and the host's resolver.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytes.h"

namespace migra {

// Drives are numbered as DOS numbers them: 0 for A: to 25 for Z:.
inline constexpr int kDriveCount = 26;
inline constexpr int kDriveC = 2;

struct DosPath {
  std::optional<int> drive;       // 0 for A, when the path begins with "X:"
  bool absolute = false;          // a separator follows the drive (or starts it)
  std::vector<Bytes> components;  // names between separators, empty ones dropped
};

// Splits a path into its drive, its root flag and its components.
DosPath parse_dos_path(std::string_view path);

// Applies the components of a path to a directory given as components:
// "." stays, ".." goes up (and stays at the root), any other name goes down.
std::vector<Bytes> apply_components(std::vector<Bytes> base, const std::vector<Bytes>& components);

// Components joined by "\".
Bytes join_components(const std::vector<Bytes>& components);

}  // namespace migra
