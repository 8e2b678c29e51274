// Fuzz target: the reading of DOS paths (drive, separators, "." and "..") and
// the folding of names to capitals.
//
// The components are the names between separators, none empty and none
// holding a separator; applying them leaves no "." or "..", and applying the
// result again changes nothing; applying two paths one after the other is
// applying them joined; joined again with "\" and read back, the result gives
// the same components.
//
// Input: two paths separated by the first byte 0x00 (the second is the base
// directory the first is applied to); without one, the base is the root.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "runtime/dos_path.h"

namespace migra::fuzz {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The names between separators, empty ones left out.
std::vector<Bytes> split(std::string_view path) {
  std::vector<Bytes> out;
  Bytes name;
  for (char c : path) {
    if (is_separator(c)) {
      if (!name.empty()) out.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) out.push_back(name);
  return out;
}

bool plain_names(const std::vector<Bytes>& components) {
  for (const Bytes& name : components) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
      if (is_separator(c)) return false;
    }
  }
  return true;
}

void check_parse(std::string_view path) {
  const DosPath parsed = parse_dos_path(path);
  std::string_view rest = path;
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    FUZZ_CHECK(parsed.drive.has_value());
    FUZZ_CHECK(*parsed.drive >= 0 && *parsed.drive < 26);
    FUZZ_CHECK('A' + *parsed.drive == (path[0] & 0xDF));
    rest.remove_prefix(2);
  } else {
    FUZZ_CHECK(!parsed.drive.has_value());
  }
  FUZZ_CHECK(parsed.absolute == (!rest.empty() && is_separator(rest.front())));
  FUZZ_CHECK(parsed.components == split(rest));
}

void check_fold(std::string_view text) {
  const Bytes folded = fold_upper(text);
  FUZZ_CHECK(folded.size() == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(folded[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c));
  }
  FUZZ_CHECK(fold_upper(folded) == folded);
}

void run(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string_view path = input.substr(0, cut);
  const std::string_view base_path = cut == std::string_view::npos ? "" : input.substr(cut + 1);

  check_parse(path);
  check_parse(base_path);
  check_fold(input);

  const std::vector<Bytes> components = parse_dos_path(path).components;
  const std::vector<Bytes> base = apply_components({}, parse_dos_path(base_path).components);
  FUZZ_CHECK(plain_names(base));

  const std::vector<Bytes> applied = apply_components(base, components);
  FUZZ_CHECK(plain_names(applied));
  FUZZ_CHECK(apply_components({}, applied) == applied);
  FUZZ_CHECK(apply_components(applied, {}) == applied);
  std::vector<Bytes> both = parse_dos_path(base_path).components;
  both.insert(both.end(), components.begin(), components.end());
  FUZZ_CHECK(apply_components({}, both) == applied);

  const Bytes joined = join_components(applied);
  FUZZ_CHECK(parse_dos_path(joined).components == applied ||
             (joined.size() >= 2 && is_letter(joined[0]) && joined[1] == ':'));
  const DosPath rooted = parse_dos_path("\\" + joined);
  FUZZ_CHECK(rooted.absolute);
  FUZZ_CHECK(!rooted.drive.has_value());
  FUZZ_CHECK(rooted.components == applied);
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
