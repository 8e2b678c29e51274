#include "conversion/layouts.h"

#include "conversion/addresses.h"
#include "runtime/error_table.h"
#include "runtime/raising.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace migra {
namespace {

// Lays out field texts at the columns of a layout, blank-filled.
std::string lay_out(const std::array<Field, kFieldCount>& layout, int width,
                    const std::vector<std::string>& texts) {
  std::string line(static_cast<size_t>(width), ' ');
  for (size_t i = 0; i < texts.size(); ++i) {
    // Field starts count from 1 and string positions from 0. A text longer than its field is not
    // cut but overwrites the next one, so callers must keep to the widths; fields without a text
    // stay blank.
    line.replace(static_cast<size_t>(layout[i].start - 1), texts[i].size(), texts[i]);
  }
  return line;
}

// Strings, work texts and error state are made anew for every call, so no case can depend on one
// before it. `strings` must come first, because `work` is built on its module.
std::string convert(const std::string& line) {
  Strings strings;
  ConversionTexts work(strings.module);
  ErrorState errors;
  return convert_line(Text(line), work, strings, errors).bytes();
}

TEST(LayoutsTest, FieldsTileBothLayoutsWithoutGaps) {
  for (const auto* layout : {&kLayoutV10, &kLayoutV11}) {
    int next = 1;
    for (const Field& f : *layout) {
      EXPECT_EQ(f.start, next);
      next += f.width;
    }
    // `next` ends one past the last column, so next - 1 is the width covered.
    EXPECT_EQ(next - 1, layout == &kLayoutV10 ? kLineWidthV10 : kLineWidthV11);
  }
}

struct ConvertCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::vector<ConvertCase> convert_cases() {
  // The texts have exactly the v1.0 widths, 22, 16, 39, 24, 2, 6, 16, 39, 39 and 39, which add up
  // to 242.
  const std::vector<std::string> full = {"ABCDEFGHIJKLMNOPQRSTUV",
                                         "0123456789abcdef",
                                         std::string(39, 'c'),
                                         std::string(24, 'd'),
                                         "ee",
                                         "ffffff",
                                         std::string(16, 'g'),
                                         std::string(39, 'h'),
                                         std::string(39, 'i'),
                                         std::string(39, 'j')};
  // Joined without blanks, this is a completely filled v1.0 line. Its first 101 characters are
  // fields 1 to 4, and its first 50 are fields 1 and 2 (38) plus 12 characters of field 3.
  std::string full_line;
  for (const auto& f : full) full_line += f;

  std::vector<std::string> field6(10, "");
  field6[5] = "  ABCD";
  std::vector<std::string> field6_out(10, "");
  field6_out[5] = "ABCD";

  std::vector<std::string> inner(10, "");
  inner[2] = "A  B";
  inner[7] = "   right aligned";

  std::vector<std::string> inner_out(10, "");
  inner_out[2] = "A  B";
  inner_out[7] = "right aligned";

  std::vector<std::string> controls(10, "");
  controls[0] = "x  \t";                  // ends with a tab: nothing trimmed before it
  // The explicit length is needed because a NUL would otherwise end the literal. This vector is
  // both input and expected result, so its texts must come through unchanged.
  controls[1] = std::string("\0  y", 4);  // begins with a NUL: kept with the blanks after it
  controls[4] = "\xff\x80";

  return {
      {"full_line_no_blanks", full_line, lay_out(kLayoutV11, kLineWidthV11, full)},
      {"empty_line", "", std::string(270, ' ')},
      {"first_part_only", full_line.substr(0, 101),
       lay_out(kLayoutV11, kLineWidthV11, {full[0], full[1], full[2], full[3]})},
      {"ends_inside_field_3", full_line.substr(0, 50) + "  ",
       lay_out(kLayoutV11, kLineWidthV11, {full[0], full[1], std::string(12, 'c')})},
      {"longer_than_242", full_line + "TAIL beyond the layout",
       lay_out(kLayoutV11, kLineWidthV11, full)},
      {"field_6_right_aligned", lay_out(kLayoutV10, kLineWidthV10, field6),
       lay_out(kLayoutV11, kLineWidthV11, field6_out)},
      {"inner_blanks_survive", lay_out(kLayoutV10, kLineWidthV10, inner),
       lay_out(kLayoutV11, kLineWidthV11, inner_out)},
      {"only_blanks_give_blanks", std::string(242, ' '), std::string(270, ' ')},
      {"control_and_high_codes_are_ordinary", lay_out(kLayoutV10, kLineWidthV10, controls),
       lay_out(kLayoutV11, kLineWidthV11, controls)},
  };
}

TEST(ConvertLineTest, Cases) {
  for (const ConvertCase& c : convert_cases()) {
    SCOPED_TRACE(c.name);
    const std::string got = convert(c.input);
    EXPECT_EQ(got.size(), 270u);
    EXPECT_EQ(got, c.expected);
  }
  // The same lines one after another in the same working texts, each
  // following a line of another length.
  Strings strings;
  ConversionTexts work(strings.module);
  ErrorState errors;
  for (const ConvertCase& c : convert_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_line(Text(c.input), work, strings, errors).bytes(), c.expected);
  }
}

// The conversion's statements one by one, each the assignment its comment in
// convert_line shows, made with the text operations whose results the
// temporary space holds until the statement ends.
void convert_by_statements(const Text& line, ConversionTexts& work, Strings& strings,
                           ErrorState& errors) {
  const Text blank(" ");
  at(errors, Statement::kCopyLine);
  assign(work.line, line);
  for (size_t i = 0; i < kFieldCount; ++i) {
    TextVariable& field = work.fields[i];
    at(errors, Statement::kCutField);
    assign(field, strings.slice(work.line.value(), kLayoutV10[i].start, kLayoutV10[i].width));
    at(errors, Statement::kTrimFieldEnd);
    assign(field, strings.trim_trailing_blanks(field.value()));
    at(errors, Statement::kTrimFieldStart);
    assign(field, strings.trim_leading_blanks(field.value()));
  }
  for (size_t i = 0; i < kFieldCount; ++i) {
    TextVariable& field = work.fields[i];
    const auto fill = static_cast<int16_t>(kLayoutV11[i].width - field.value().size());
    at(errors, Statement::kFillField);
    assign(field, strings.join(field.value(), strings.repeat_char(fill, blank)));
  }
  auto f = [&work](size_t n) -> const Text& { return work.fields[n - 1].value(); };
  at(errors, Statement::kJoinFirstPart);
  assign(work.first_part, strings.join(strings.join(strings.join(f(1), f(2)), f(3)), f(4)));
  at(errors, Statement::kJoinSecondPart);
  assign(work.second_part,
         strings.join(
             strings.join(strings.join(strings.join(strings.join(f(5), f(6)), f(7)), f(8)), f(9)),
             f(10)));
  at(errors, Statement::kJoinLine);
  assign(work.result, strings.join(work.first_part.value(), work.second_part.value()));
}

// What converting `lines` in turn leaves: the error that stopped it (0 for
// none), the statement it stopped at, both spaces' accounts and every working
// text.
struct Left {
  int error = 0;
  CodeAddress at;
  int32_t module_used = 0;
  int32_t temporary_used = 0;
  std::vector<std::string> texts;
  bool operator==(const Left&) const = default;
};

Left convert_lines(const std::vector<std::string>& lines, int32_t ceiling, size_t temporary_held,
                   bool by_statements) {
  Strings strings(ceiling);
  ConversionTexts work(strings.module);
  ErrorState errors;
  Left left;
  try {
    // Something else holding room in the temporary space from the second
    // line on.
    std::optional<TemporaryText> held;
    for (const std::string& line : lines) {
      if (&line == &lines[1]) held.emplace(strings.hold(Text(std::string(temporary_held, 't'))));
      if (by_statements) {
        convert_by_statements(Text(line), work, strings, errors);
      } else {
        (void)convert_line(Text(line), work, strings, errors);
      }
    }
  } catch (const RuntimeError& e) {
    left.error = e.number();
  }
  left.at = errors.location;
  left.module_used = strings.module.used();
  left.temporary_used = strings.temporary.used();
  left.texts.push_back(work.line.value().bytes());
  for (const TextVariable& field : work.fields) left.texts.push_back(field.value().bytes());
  for (const TextVariable* part : {&work.first_part, &work.second_part, &work.result}) {
    left.texts.push_back(part->value().bytes());
  }
  return left;
}

// However little room either string space has, converting lines one after
// another raises error 14 at the statement that the statements one by one
// stop at, and otherwise leaves the working texts and both accounts as they
// leave them: lines of the same length, longer and shorter than the one
// before, at every module ceiling from nothing to room to spare, and with
// the temporary space all but full.
TEST(ConvertLineTest, AnyRoomLeftGivesWhatTheStatementsOneByOneGive) {
  const std::string full = convert_cases()[0].input;
  const std::string blanks(242, ' ');
  const struct Case {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"full lines", {full, full, full}},
      {"longer each time", {"", full.substr(0, 60), full, full + "TAIL beyond"}},
      {"shorter each time", {full + std::string(200, 'z'), full, blanks, ""}},
      {"trimmed to nothing, then full", {blanks, full, blanks}},
  };
  bool stopped_with_14 = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t ceiling = 0; ceiling <= 2400; ++ceiling) {
      const Left want = convert_lines(c.lines, ceiling, 0, true);
      const Left got = convert_lines(c.lines, ceiling, 0, false);
      ASSERT_TRUE(got == want) << "module ceiling " << ceiling << ": error " << got.error << " at "
                               << got.at.offset << " (want " << want.error << " at "
                               << want.at.offset << "), module " << got.module_used << " (want "
                               << want.module_used << ")";
      stopped_with_14 = stopped_with_14 || want.error == err::kOutOfStringSpace;
    }
    const auto most = static_cast<size_t>(StringSpace::kCeiling);
    for (size_t held = most - 1200; held <= most; ++held) {
      const Left want = convert_lines(c.lines, StringSpace::kCeiling, held, true);
      const Left got = convert_lines(c.lines, StringSpace::kCeiling, held, false);
      ASSERT_TRUE(got == want) << "temporary text of " << held << ": error " << got.error << " at "
                               << got.at.offset << " (want " << want.error << " at "
                               << want.at.offset << "), temporary " << got.temporary_used
                               << " (want " << want.temporary_used << ")";
    }
  }
  EXPECT_TRUE(stopped_with_14);
}

TEST(ConvertLineTest, ResultIsAlways270Characters) {
  // The lengths sit at the edges: 101 ends field 4, 102 reaches into field 5, and 241 to 243
  // surround the full v1.0 width.
  for (size_t n : {0, 1, 101, 102, 241, 242, 243, 300, 1000}) {
    EXPECT_EQ(convert(std::string(n, 'x')).size(), 270u) << n;
  }
}

TEST(ConvertLineTest, FullLineGetsBlanksOnlyInWidenedFields) {
  const std::string out = convert(std::string(242, 'x'));
  // Field 5 gains 1 blank, field 6 gains 4, field 7 gains 23; nothing else.
  std::string expected = std::string(103, 'x') + " " + std::string(6, 'x') + "    " +
                         std::string(16, 'x') + std::string(23, ' ') + std::string(117, 'x');
  EXPECT_EQ(out, expected);
}

TEST(ConvertLineTest, ReconversionOfAConvertedLineCutsAtTheOldColumns) {
  // Each v1.1 field filled with distinct characters: the table of what the
  // v1.0 cut takes from each field.
  std::vector<std::string> v11;
  // One letter for each of the ten fields; a larger kFieldCount would need more letters here.
  const char marks[] = "ABCDEFGHIJ";
  for (int i = 0; i < kFieldCount; ++i) {
    v11.push_back(
        std::string(static_cast<size_t>(kLayoutV11[static_cast<size_t>(i)].width), marks[i]));
  }
  const std::string once = lay_out(kLayoutV11, kLineWidthV11, v11);
  const std::string twice = convert(once);

  // Fields 1 to 4 have the same columns in both layouts. After them the cut falls behind: v1.0
  // field 8 covers columns 126 to 164, where v1.1 has the last 28 characters of field 7 (to 153)
  // and the first 11 of field 8.
  std::vector<std::string> expected = {
      v11[0],
      v11[1],
      v11[2],
      v11[3],
      "EE",                                         // 5: chars 1-2 of field 5
      std::string("E").append(5, 'F'),              // 6: char 3 of 5, 1-5 of 6
      std::string(5, 'F') + std::string(11, 'G'),   // 7: 6-10 of 6, 1-11 of 7
      std::string(28, 'G') + std::string(11, 'H'),  // 8
      std::string(28, 'H') + std::string(11, 'I'),  // 9
      std::string(28, 'I') + std::string(11, 'J'),  // 10; the rest of J is dropped
  };
  EXPECT_EQ(twice, lay_out(kLayoutV11, kLineWidthV11, expected));
}

TEST(ConvertLineTest, ShortConvertedFieldsComeThroughReconversionUnchanged) {
  const std::string once = lay_out(kLayoutV11, kLineWidthV11,
                                   {"Name", "Title", "Street", "Town", "GB", "12345", "0123 45678",
                                    "note one", "note two", "note three"});
  // "12345" stands in columns 105 to 109 and the old field 6 covers 104 to 109, so the cut takes a
  // blank and all five digits, and trimming removes the blank.
  EXPECT_EQ(convert(once), once);
  // One character more than fits the old columns moves into the next field.
  const std::string longer = lay_out(kLayoutV11, kLineWidthV11, {"", "", "", "", "", "123456"});
  // The "6" stands in column 110, where the old field 7 begins.
  EXPECT_NE(convert(longer), longer);
}

}  // namespace
}  // namespace migra
