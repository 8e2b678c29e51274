/*
 * Checks how convert_line turns a line of the 242-column v1.0 layout into one of the 270-column
 * v1.1 layout: it cuts the line at the old columns, drops the blanks around each field's text and
 * sets the text at the start of the new field. Inputs and expected lines are mostly built by
 * lay_out from the same layout tables the conversion is tested against, so the tiling test checks
 * those tables by themselves. The last two tests convert an already converted line again, to pin
 * down what is lost and what survives.
 */
#include "conversion/layouts.h"

#include <gtest/gtest.h>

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
