// The two line layouts of the data file and the rule that turns a v1.0 line
// into a v1.1 line.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/errors.h"
#include "runtime/string_space.h"
#include "runtime/text.h"

namespace migra {

// A field: its first column (from 1) and its width.
struct Field {
  int16_t start;
  int16_t width;
};

inline constexpr int kFieldCount = 10;

// v1.0: 242 characters.
// clang-format off
inline constexpr std::array<Field, kFieldCount> kLayoutV10 = {{
    {1, 22}, {23, 16}, {39, 39}, {78, 24}, {102, 2},
    {104, 6}, {110, 16}, {126, 39}, {165, 39}, {204, 39},
}};
// clang-format on
inline constexpr int kLineWidthV10 = 242;

// v1.1: 270 characters; fields 5, 6 and 7 are wider.
// clang-format off
inline constexpr std::array<Field, kFieldCount> kLayoutV11 = {{
    {1, 22}, {23, 16}, {39, 39}, {78, 24}, {102, 3},
    {105, 10}, {115, 39}, {154, 39}, {193, 39}, {232, 39},
}};
// clang-format on
inline constexpr int kLineWidthV11 = 270;

// The working texts of the conversion, module-level variables overwritten for
// each line.
struct ConversionTexts {
  explicit ConversionTexts(StringSpace& module)
      : line(module),
        fields{TextVariable(module), TextVariable(module), TextVariable(module),
               TextVariable(module), TextVariable(module), TextVariable(module),
               TextVariable(module), TextVariable(module), TextVariable(module),
               TextVariable(module)},
        first_part(module),
        second_part(module),
        result(module) {}

  TextVariable line;                             // copy of the line being converted
  std::array<TextVariable, kFieldCount> fields;  // the field texts
  TextVariable first_part;                       // fields 1 to 4
  TextVariable second_part;                      // fields 5 to 10
  TextVariable result;                           // the finished line
};

// Turns a line in the v1.0 layout into the v1.1 layout: each field is cut at
// its v1.0 columns, trimmed of blanks at both ends and filled with blanks to
// its v1.1 width. The result, 270 characters, is the finished-line variable.
// Every text it makes takes room in the string spaces (error 14); `errors`
// notes the statement that runs.
const Text& convert_line(const Text& line, ConversionTexts& work, Strings& strings,
                         ErrorState& errors);

}  // namespace migra
