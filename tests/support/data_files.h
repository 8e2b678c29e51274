// Data files for the end-to-end tests: v1.0 lines whose every field is full,
// so that the conversion moves every field, and the v1.1 lines they become.
#pragma once

#include <string>

namespace migra::testing {

inline constexpr size_t kWidthsV10[] = {22, 16, 39, 24, 2, 6, 16, 39, 39, 39};
inline constexpr size_t kWidthsV11[] = {22, 16, 39, 24, 3, 10, 39, 39, 39, 39};

// Line n in the v1.0 layout: each field names itself and the line, and is
// filled with dots, so that no field begins or ends with a blank.
inline std::string v10_line(int n) {
  std::string line;
  for (size_t f = 0; f < 10; ++f) {
    std::string text = "F";
    text += std::to_string(f + 1);
    text += 'R';
    text += std::to_string(n);
    line += (text + std::string(kWidthsV10[f], '.')).substr(0, kWidthsV10[f]);
  }
  return line;
}

// The same line in the v1.1 layout: each field filled with blanks.
inline std::string v11_line(int n) {
  const std::string old = v10_line(n);
  std::string line;
  size_t at = 0;
  for (size_t f = 0; f < 10; ++f) {
    line += old.substr(at, kWidthsV10[f]) + std::string(kWidthsV11[f] - kWidthsV10[f], ' ');
    at += kWidthsV10[f];
  }
  return line;
}

// Lines 1 to `lines`, each ended by CR LF.
inline std::string v10_file(int lines) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) bytes += v10_line(n) + "\r\n";
  return bytes;
}
inline std::string v11_file(int lines) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) bytes += v11_line(n) + "\r\n";
  return bytes;
}

}  // namespace migra::testing
