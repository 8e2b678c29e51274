/*
 * Rebuilds one line in stages over shared working texts: copy it, cut and trim the fields, pad
 * each to its new width, then join them. The returned reference points into `work`, so the next
 * call overwrites the text; a caller that wants to keep it must assign it elsewhere first.
 */
#include "conversion/layouts.h"

#include "conversion/addresses.h"

namespace migra {

namespace {

const Text kBlank(" ");

}  // namespace

const Text& convert_line(const Text& line, ConversionTexts& work, Strings& strings,
                         ErrorState& errors) {
  // Each statement is the assignment its comment shows (see Strings).
  at(errors, Statement::kCopyLine);
  assign(work.line, line);
  for (int i = 0; i < kFieldCount; ++i) {
    const Field& from = kLayoutV10[static_cast<size_t>(i)];
    TextVariable& field = work.fields[static_cast<size_t>(i)];
    at(errors, Statement::kCutField);
    strings.assign_slice(field, work.line.value(), from.start, from.width);  // field := slice
    at(errors, Statement::kTrimFieldEnd);
    strings.trim_trailing_blanks_of(field);  // field := trim_trailing_blanks(field)
    at(errors, Statement::kTrimFieldStart);
    strings.trim_leading_blanks_of(field);  // field := trim_leading_blanks(field)
  }
  for (int i = 0; i < kFieldCount; ++i) {
    TextVariable& field = work.fields[static_cast<size_t>(i)];
    // Not negative, since no v1.1 width is smaller than the v1.0 width the text was cut to. Field
    // 5 holding two characters gets 3 - 2 = 1 blank; all blanks, it was trimmed to nothing and
    // gets 3.
    const int16_t fill =
        static_cast<int16_t>(kLayoutV11[static_cast<size_t>(i)].width - length(field.value()));
    at(errors, Statement::kFillField);
    strings.append_repeated(field, fill, kBlank);  // field := join(field, repeat_char(fill, " "))
  }
  auto f = [&work](int n) { return &work.fields[static_cast<size_t>(n - 1)].value(); };
  at(errors, Statement::kJoinFirstPart);
  strings.assign_joined(work.first_part, {f(1), f(2), f(3), f(4)});
  at(errors, Statement::kJoinSecondPart);
  strings.assign_joined(work.second_part, {f(5), f(6), f(7), f(8), f(9), f(10)});
  at(errors, Statement::kJoinLine);
  strings.assign_joined(work.result, {&work.first_part.value(), &work.second_part.value()});
  return work.result.value();
}

}  // namespace migra
