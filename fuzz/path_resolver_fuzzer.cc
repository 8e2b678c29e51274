// Fuzz target: DOS paths resolved against drives mapped to a small directory
// tree, made once at start and only read.
//
// The result must be that of a plain walk done here: "." and ".." applied to
// the text first, then each name looked up in its directory (the exact
// spelling, else the first entry in byte order that matches ignoring the
// case of a-z), every name but the last a directory. The host path stays
// under the drive's root and holds only plain names.
//
// Input: one byte that picks the current drive and directory, then the path.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "platform/posix/drives.h"
#include "runtime/dos_path.h"
#include "tests/support/test_support.h"

namespace migra::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr int kDriveD = 3;
constexpr int kDriveE = 4;

std::string tree_root;

// D: is the tree's root, E: its DATA directory. Names that differ only in
// case, a blank at the end of a name, links inside the tree, one to nothing.
// The tests' scratch directory holds it, removed at exit.
void make_tree() {
  static const testing::ScratchDir scratch;
  tree_root = scratch.path();
  const fs::path root(tree_root);
  for (const char* dir : {"DATA", "DATA/Sub", "DATA/Sub/deep", "data", "Blank ", "Other"}) {
    fs::create_directory(root / dir);
  }
  for (const char* file : {"DATA/KIVOTA.DAT", "DATA/kivota.old", "DATA/Kivota.Old", "File.TXT",
                           "Other/a.b", "back\\slash"}) {
    testing::write_file((root / file).string(), "x");
  }
  fs::create_directory_symlink("DATA", root / "LINK");
  fs::create_symlink("MISSING", root / "DEAD");
}

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::optional<std::string> look_up(const fs::path& dir, const std::string& name) {
  std::optional<std::string> best;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
    const std::string candidate = entry.path().filename().string();
    if (candidate == name) return candidate;
    if (same_ignoring_case(candidate, name) && (!best || candidate < *best)) best = candidate;
  }
  return best;
}

struct Walk {
  bool found_path = false;  // every directory on the way exists
  bool exists = false;
  std::vector<Bytes> components;
};

Walk walk(const std::string& root, std::vector<Bytes> names) {
  Walk out;
  fs::path dir(root);
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    std::optional<std::string> found = look_up(dir, names[i]);
    if (!found) {
      if (!last) return out;
      out.found_path = true;
      out.components = std::move(names);
      return out;
    }
    names[i] = *found;
    dir /= *found;
    std::error_code error;
    if (!last && !fs::is_directory(dir, error)) return out;
  }
  out.found_path = true;
  out.exists = true;
  out.components = std::move(names);
  return out;
}

std::string host_path(const std::string& root, const std::vector<Bytes>& names) {
  std::string out = root;
  for (const Bytes& name : names) out += "/" + name;
  return out;
}

void run(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::string_view path(reinterpret_cast<const char*>(data + 1), size - 1);
  const DosPath parsed = parse_dos_path(path);
  if (parsed.drive == 2) return;  // C: is the host's own root

  static posix::DriveTable* resolver = nullptr;
  static posix::DriveMap drives;
  if (resolver == nullptr) {
    make_tree();
    std::string message;
    std::optional<posix::DriveMap> map =
        posix::DriveMap::parse("D=" + tree_root + ";e=" + tree_root + "/DATA/", message);
    FUZZ_CHECK(map.has_value());
    drives = *map;
    resolver = new posix::DriveTable(drives, std::vector<Bytes>{}, false);
  }
  // The current drive and directory, set anew for each input.
  const int choice = data[0] & 3;
  // Both drives exist and the host's directory is not followed: each is set.
  FUZZ_CHECK(resolver->set_current_directory(
                 kDriveD, choice == 1 ? std::vector<Bytes>{"DATA", "Sub"} : std::vector<Bytes>{}) ==
             DosError::kNone);
  FUZZ_CHECK(resolver->set_current_directory(
                 kDriveE, choice == 3 ? std::vector<Bytes>{"Sub"} : std::vector<Bytes>{}) ==
             DosError::kNone);
  resolver->select_drive(choice < 2 ? kDriveD : kDriveE);

  const Result<posix::ResolvedPath> resolved = resolver->resolve(path);
  if (path.find('\0') != std::string_view::npos) {
    FUZZ_CHECK(resolved.error() == DosError::kPathNotFound);
    return;
  }
  const int drive = parsed.drive.value_or(resolver->current_drive());
  if (drive != kDriveD && drive != kDriveE) {
    FUZZ_CHECK(resolved.error() == DosError::kInvalidDrive);
    return;
  }
  const std::string& root = drives.root(drive);
  const std::vector<Bytes> base =
      parsed.absolute ? std::vector<Bytes>{}
                      : parse_dos_path(resolver->current_directory(drive).value()).components;
  const Walk expected = walk(root, apply_components(base, parsed.components));
  if (!expected.found_path) {
    FUZZ_CHECK(resolved.error() == DosError::kPathNotFound);
    return;
  }
  FUZZ_CHECK(resolved.ok());
  const posix::ResolvedPath& r = resolved.value();
  FUZZ_CHECK(r.drive == drive);
  FUZZ_CHECK(r.named == (parsed.absolute || !parsed.components.empty()));
  FUZZ_CHECK(r.exists == expected.exists);
  FUZZ_CHECK(r.components == expected.components);
  for (const Bytes& name : r.components) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find('/') == Bytes::npos && name.find('\\') == Bytes::npos);
  }
  FUZZ_CHECK(r.host_path == host_path(root, r.components));
  FUZZ_CHECK(r.host_path == root || r.host_path.starts_with(root + "/"));
  // A path with no name stands for the directory itself.
  if (!r.named || r.components.empty()) {
    FUZZ_CHECK(r.host_parent == r.host_path);
  } else {
    FUZZ_CHECK(r.host_parent ==
               host_path(root, std::vector<Bytes>(r.components.begin(), r.components.end() - 1)));
  }
  struct stat st;
  FUZZ_CHECK((::lstat(r.host_path.c_str(), &st) == 0) == r.exists);
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
