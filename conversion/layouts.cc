#include "conversion/layouts.h"

#include "conversion/addresses.h"

#include <algorithm>
#include <array>
#include <string>

namespace migra {

namespace {

const Text kBlank(" ");

constexpr size_t width_of(const std::array<Field, kFieldCount>& layout, int first, int last) {
  size_t width = 0;
  for (int i = first; i <= last; ++i) width += static_cast<size_t>(layout[i].width);
  return width;
}

// The parts the finished line is joined from: fields 1 to 4, and 5 to 10.
constexpr size_t kFirstPartWidth = width_of(kLayoutV11, 0, 3);
constexpr size_t kSecondPartWidth = width_of(kLayoutV11, 4, 9);

// The most room that one statement of the conversion holds at once in the
// temporary space: the rooms of a join's running lengths, the blanks and the
// filled field of a fill, or the one result of a cut or a trim (no wider
// than the filled field).
constexpr int32_t temporary_peak() {
  auto joined = [](int first, int last) {
    int32_t rooms = 0;
    size_t length = static_cast<size_t>(kLayoutV11[first].width);
    for (int i = first + 1; i <= last; ++i) {
      length += static_cast<size_t>(kLayoutV11[i].width);
      rooms += StringSpace::cost(length);
    }
    return rooms;
  };
  int32_t peak =
      std::max({joined(0, 3), joined(4, 9), StringSpace::cost(kFirstPartWidth + kSecondPartWidth)});
  for (int i = 0; i < kFieldCount; ++i) {
    peak = std::max(peak, 2 * StringSpace::cost(static_cast<size_t>(kLayoutV11[i].width)));
  }
  return peak;
}
constexpr int32_t kTemporaryPeak = temporary_peak();

// Where a field's text lies in the line once cut at its v1.0 columns and
// trimmed at both ends.
struct Cut {
  size_t begin;
  size_t end;
};

Cut cut_field(const std::string& line, const Field& field) {
  const size_t from = static_cast<size_t>(field.start - 1);
  if (from >= line.size()) return {0, 0};
  size_t end = from + std::min(static_cast<size_t>(field.width), line.size() - from);
  while (end > from && line[end - 1] == ' ') --end;
  size_t begin = from;
  while (begin < end && line[begin] == ' ') ++begin;
  return {begin, end};
}

// The statements of convert_line with their results made at once, when the
// string spaces show that none of them could fail: every working text has its
// entry in the module space, which has room for each of them at the larger of
// its present and its finished length (no statement leaves a text longer than
// it finishes: a cut or a trim is no wider than the filled field), and the
// temporary space has room for the most that one statement holds there. Each
// working text then holds what the statements leave in it, and both spaces
// account what they would; false, with nothing changed, when that is not
// shown, and the statements run one by one.
bool convert_at_once(const Text& line, ConversionTexts& work, Strings& strings) {
  int32_t held = 0;  // the working texts' costs now
  int32_t most = 0;  // the larger of that and their finished costs
  bool own = true;   // each has its entry in the module space, and none is the line
  auto count = [&](const TextVariable& variable, size_t finished) {
    const int32_t now = StringSpace::cost(variable.value().bytes().size());
    held += now;
    most += std::max(now, StringSpace::cost(finished));
    own = own && variable.has_entry() && &variable.space() == &strings.module &&
          &variable.value() != &line;
  };
  const std::string& bytes = line.bytes();
  count(work.line, bytes.size());
  for (int i = 0; i < kFieldCount; ++i) {
    count(work.fields[static_cast<size_t>(i)],
          static_cast<size_t>(kLayoutV11[static_cast<size_t>(i)].width));
  }
  count(work.first_part, kFirstPartWidth);
  count(work.second_part, kSecondPartWidth);
  count(work.result, kFirstPartWidth + kSecondPartWidth);
  if (!own || !strings.module.fits(held, most) || !strings.temporary.fits(0, kTemporaryPeak)) {
    return false;
  }

  std::array<Cut, kFieldCount> cuts;
  for (int i = 0; i < kFieldCount; ++i) {
    cuts[static_cast<size_t>(i)] = cut_field(bytes, kLayoutV10[static_cast<size_t>(i)]);
  }
  strings.store_made(work.line, bytes.size(), [&](std::string& out) { out.assign(bytes); });
  for (int i = 0; i < kFieldCount; ++i) {
    const Cut& cut = cuts[static_cast<size_t>(i)];
    const size_t width = static_cast<size_t>(kLayoutV11[static_cast<size_t>(i)].width);
    strings.store_made(work.fields[static_cast<size_t>(i)], width, [&](std::string& out) {
      out.assign(bytes, cut.begin, cut.end - cut.begin);
      out.append(width - (cut.end - cut.begin), ' ');
    });
  }
  auto join = [&](TextVariable& target, size_t width, int first, int last) {
    strings.store_made(target, width, [&](std::string& out) {
      out.clear();
      for (int i = first; i <= last; ++i) {
        out += work.fields[static_cast<size_t>(i)].value().bytes();
      }
    });
  };
  join(work.first_part, kFirstPartWidth, 0, 3);
  join(work.second_part, kSecondPartWidth, 4, 9);
  strings.store_made(work.result, kFirstPartWidth + kSecondPartWidth, [&](std::string& out) {
    out.assign(work.first_part.value().bytes());
    out += work.second_part.value().bytes();
  });
  return true;
}

}  // namespace

const Text& convert_line(const Text& line, ConversionTexts& work, Strings& strings,
                         ErrorState& errors) {
  if (convert_at_once(line, work, strings)) {
    at(errors, Statement::kJoinLine);  // the last statement, as below
    return work.result.value();
  }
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
