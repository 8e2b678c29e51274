// Data files for the tests: v1.0 lines whose every field is full, so that the
// conversion moves every field, and the v1.1 lines they become; and the
// conversion done independently of the program, which the end-to-end tests,
// the fuzz targets and migra_expected (the Windows end-to-end script's
// expectations) check the program against.
#pragma once

#include <string>
#include <string_view>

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

// The v1.1 line of a v1.0 line of any length, field by field: each field cut
// at its old columns (nothing for what the line lacks), its blanks at both
// ends dropped, and filled with blanks to its new width.
inline std::string reference_conversion(std::string_view line) {
  std::string out;
  size_t start = 0;
  for (size_t f = 0; f < 10; ++f) {
    std::string_view cut =
        start < line.size() ? line.substr(start, kWidthsV10[f]) : std::string_view();
    start += kWidthsV10[f];
    while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
    while (!cut.empty() && cut.front() == ' ') cut.remove_prefix(1);
    out += cut;
    out.append(kWidthsV11[f] - cut.size(), ' ');
  }
  return out;
}

// Every CR LF line of a file converted, each ended by CR LF again.
inline std::string reference_conversion_of_file(std::string_view bytes) {
  std::string out;
  for (size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string_view::npos; at = end + 2) {
    out += reference_conversion(bytes.substr(at, end - at));
    out += "\r\n";
  }
  return out;
}

}  // namespace migra::testing
