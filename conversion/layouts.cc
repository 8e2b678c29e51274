#include "conversion/layouts.h"

namespace migra {

namespace {

const Text kBlank(" ");

}  // namespace

Text convert_line(const Text& line, ConversionTexts& work) {
  assign(work.line, line);
  for (int i = 0; i < kFieldCount; ++i) {
    const Field& from = kLayoutV10[static_cast<size_t>(i)];
    Text& field = work.fields[static_cast<size_t>(i)];
    assign(field, slice(work.line, from.start, from.width));
    assign(field, trim_trailing_blanks(field));
    assign(field, trim_leading_blanks(field));
  }
  for (int i = 0; i < kFieldCount; ++i) {
    Text& field = work.fields[static_cast<size_t>(i)];
    const int16_t fill = static_cast<int16_t>(kLayoutV11[static_cast<size_t>(i)].width - length(field));
    assign(field, join(field, repeat_char(fill, kBlank)));
  }
  const auto& f = work.fields;
  assign(work.first_part, join(join(join(f[0], f[1]), f[2]), f[3]));
  assign(work.second_part, join(join(join(join(join(f[4], f[5]), f[6]), f[7]), f[8]), f[9]));
  assign(work.result, join(work.first_part, work.second_part));
  return work.result;
}

}  // namespace migra
