#include "conversion/layouts.h"

#include "conversion/addresses.h"

namespace migra {

namespace {

const Text kBlank(" ");

}  // namespace

const Text& convert_line(const Text& line, ConversionTexts& work, Strings& strings,
                         ErrorState& errors) {
  auto at = [&errors](Statement s) { errors.location = address_of(s); };
  at(Statement::kCopyLine);
  assign(work.line, line);
  for (int i = 0; i < kFieldCount; ++i) {
    const Field& from = kLayoutV10[static_cast<size_t>(i)];
    TextVariable& field = work.fields[static_cast<size_t>(i)];
    at(Statement::kCutField);
    assign(field, strings.slice(work.line.value(), from.start, from.width));
    at(Statement::kTrimFieldEnd);
    assign(field, strings.trim_trailing_blanks(field.value()));
    at(Statement::kTrimFieldStart);
    assign(field, strings.trim_leading_blanks(field.value()));
  }
  for (int i = 0; i < kFieldCount; ++i) {
    TextVariable& field = work.fields[static_cast<size_t>(i)];
    const int16_t fill =
        static_cast<int16_t>(kLayoutV11[static_cast<size_t>(i)].width - length(field.value()));
    at(Statement::kFillField);
    assign(field, strings.join(field.value(), strings.repeat_char(fill, kBlank)));
  }
  auto f = [&work](int n) -> const Text& { return work.fields[static_cast<size_t>(n - 1)].value(); };
  at(Statement::kJoinFirstPart);
  assign(work.first_part,
         strings.join(strings.join(strings.join(f(1), f(2)), f(3)), f(4)));
  at(Statement::kJoinSecondPart);
  assign(work.second_part,
         strings.join(
             strings.join(strings.join(strings.join(strings.join(f(5), f(6)), f(7)), f(8)), f(9)),
             f(10)));
  at(Statement::kJoinLine);
  assign(work.result, strings.join(work.first_part.value(), work.second_part.value()));
  return work.result.value();
}

}  // namespace migra
