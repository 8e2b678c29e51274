// Bytes: the program's names and texts as the host gives and takes them, every
// code 0-255 (NUL too), in a std::string used as a byte container and never
// NUL-terminated; and the few things done with them everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace migra {

using Bytes = std::string;

// Whether the byte is one of the letters A-Z or a-z, the only bytes that
// case means anything to.
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The letters a-z made capitals; every other byte unchanged.
Bytes fold_upper(std::string_view text);

// The words of `text`: the runs of bytes between separators (any byte of
// `separators`), each a view into `text`; none empty.
std::vector<std::string_view> split_words(std::string_view text, std::string_view separators);

// The value of the first environment entry that begins with `name` followed
// at once by "=", matched byte for byte; nullopt when there is none.
std::optional<Bytes> environment_value(const std::vector<Bytes>& entries, std::string_view name);

}  // namespace migra
