// The names of the new files that stand beside a file until they take its
// place (a replacement, a copy's destination): ".<NAME>.migra-" and an
// ending that each host makes as its own calls want it (six letters and
// digits on POSIX, as mkostemp fills them; eight hex digits on Windows).
// Each name is made and recognised here, so that a host removes as a killed
// run's new file only a name that it makes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace migra::common {

// The characters of the target's name kept in the new file's name, so that
// the new name stays within the system's name length.
inline constexpr size_t kTemporaryNameKeep = 200;

// What follows the target's name and comes before the host's ending.
inline constexpr std::string_view kTemporaryMarker = ".migra-";

// A host's ending of the names: `length` characters, each one of `letters`.
struct TemporaryEnding {
  size_t length;
  std::string_view letters;
};

// POSIX: mkostemp's six characters, which are letters and digits; the host
// picks its own from the same.
inline constexpr TemporaryEnding kPosixEnding{
    6, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"};
// Windows: a 32-bit number in eight upper-case hex digits.
inline constexpr TemporaryEnding kWindowsEnding{8, "0123456789ABCDEF"};

// The new file's name for the target `name`, without the host's ending.
template <typename Char>
std::basic_string<Char> temporary_stem(std::basic_string_view<Char> name) {
  std::basic_string<Char> stem(1, Char('.'));
  stem.append(name.substr(0, kTemporaryNameKeep));
  for (const char c : kTemporaryMarker) stem += static_cast<Char>(c);
  return stem;
}

// The new file's name for the target `name` with the ending that `value`
// spells: its last `ending.length` digits in the base of the ending's
// letters, the most significant first.
template <typename Char>
std::basic_string<Char> temporary_name(std::basic_string_view<Char> name,
                                       const TemporaryEnding& ending, uint64_t value) {
  std::basic_string<Char> out = temporary_stem(name);
  std::basic_string<Char> digits(ending.length, Char('0'));
  for (size_t i = ending.length; i > 0; --i) {
    digits[i - 1] = static_cast<Char>(ending.letters[value % ending.letters.size()]);
    value /= ending.letters.size();
  }
  return out + digits;
}

// Whether `entry` is a name that temporary_name gives a new file beside
// `target` (the target's name in any case of its letters) with `ending`.
template <typename Char>
bool is_temporary_of(std::basic_string_view<Char> entry, std::basic_string_view<Char> target,
                     const TemporaryEnding& ending) {
  const std::basic_string<Char> stem = temporary_stem(target);
  if (entry.size() != stem.size() + ending.length) return false;
  auto fold = [](Char c) { return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < stem.size(); ++i) {
    if (fold(entry[i]) != fold(stem[i])) return false;
  }
  // The marker as made, in its own case.
  const size_t marker = stem.size() - kTemporaryMarker.size();
  if (entry.substr(marker, kTemporaryMarker.size()) != stem.substr(marker)) return false;
  for (size_t i = stem.size(); i < entry.size(); ++i) {
    const auto code = static_cast<std::make_unsigned_t<Char>>(entry[i]);
    if (code >= 0x80 || ending.letters.find(static_cast<char>(code)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace migra::common
