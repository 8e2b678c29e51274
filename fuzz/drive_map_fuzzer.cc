// Fuzz target: the MIGRA_DRIVES value, read into the drive table.
//
// The value is accepted exactly when every entry is well formed, as a plain
// reading of the rules here decides: LETTER=PATH with a letter A-Z other than
// C (either case, each once) and the absolute path of an existing directory;
// empty entries are skipped. Then each letter stands for its path, without
// trailing "/", and C: for "/". Otherwise the message is one line that names
// the first bad entry, its control bytes written as \xHH.
//
// Input: the value.

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "platform/common/printable.h"
#include "platform/posix/drives.h"

namespace migra::fuzz {
namespace {

struct Expected {
  std::array<std::optional<std::string>, 26> roots;
  std::optional<std::string> bad_entry;
};

bool is_directory(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_is_good(std::string_view entry, std::array<std::optional<std::string>, 26>& roots) {
  const size_t equals = entry.find('=');
  if (equals != 1) return false;
  const char letter = static_cast<char>(entry[0] & 0xDF);
  if (letter < 'A' || letter > 'Z' || letter == 'C') return false;
  std::string_view path = entry.substr(2);
  if (path.empty() || path.front() != '/' || !is_directory(path)) return false;
  std::optional<std::string>& root = roots[static_cast<size_t>(letter - 'A')];
  if (root) return false;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  root = std::string(path);
  return true;
}

Expected read_plainly(std::string_view value) {
  Expected out;
  out.roots[2] = "/";
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(value.find(';', start), value.size());
    const std::string_view entry = value.substr(start, end - start);
    if (!entry.empty() && !entry_is_good(entry, out.roots)) {
      out.bad_entry = std::string(entry);
      return out;
    }
    if (end == value.size()) return out;
    start = end + 1;
  }
}

void run(const uint8_t* data, size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const Expected expected = read_plainly(value);
  std::string message;
  const std::optional<posix::DriveMap> map = posix::DriveMap::parse(value, message);

  if (expected.bad_entry) {
    FUZZ_CHECK(!map.has_value());
    const std::string named =
        "MIGRA_DRIVES: bad entry \"" + common::printable(*expected.bad_entry) + "\": ";
    FUZZ_CHECK(message.starts_with(named));
    FUZZ_CHECK(message.size() > named.size());
    for (char c : message) {
      const auto b = static_cast<unsigned char>(c);
      FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    }
    return;
  }
  FUZZ_CHECK(map.has_value());
  for (int drive = -1; drive <= 26; ++drive) {
    const bool mapped = drive >= 0 && drive < 26 && expected.roots[static_cast<size_t>(drive)];
    FUZZ_CHECK(map->exists(drive) == mapped);
    if (mapped) FUZZ_CHECK(map->root(drive) == *expected.roots[static_cast<size_t>(drive)]);
  }
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
