// The sentences MIGRA adds to the screen, broken into rows at blanks.
#include "conversion/wrapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace migra {
namespace {

using Rows = std::vector<std::string>;

TEST(WrapWordsTest, BreaksOnlyAtBlanks) {
  const struct Case {
    std::string text;
    size_t width;
    Rows rows;
  } cases[] = {
      {"", 10, {""}},
      {"one", 10, {"one"}},
      {"one two", 7, {"one two"}},     // exactly the width
      {"one two", 6, {"one", "two"}},  // one short: the blank goes
      {"Nothing was changed.", 8, {"Nothing", "was", "changed."}},
      {"  spaced   out  ", 20, {"spaced out"}},
      {"abcdefghij k", 4, {"abcd", "efgh", "ij k"}},  // a word longer than a row is cut
      {"a b", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(wrap_words(c.text, c.width), c.rows);
  }
}

// The sentences at the widths of a screen (one short of 40 and 80): no row
// is longer, no word is split, and the rows joined give the sentence back.
TEST(WrapWordsTest, RefusalSentencesKeepTheirWordsOnBothScreens) {
  const std::string sentences[] = {
      "The lines of KIVOTA.DAT end in LF alone, where a version 1.0 file has CR LF. Give it CR "
      "LF line ends and start MIGRA again: on Linux with unix2dos KIVOTA.DAT (from the "
      "dos2unix package); on Windows open it in Notepad and save it with Windows (CR LF) line "
      "ends. Nothing was changed.",
      "KIVOTA.DAT is already in the version 1.1 layout. Nothing was changed.",
  };
  for (const std::string& sentence : sentences) {
    for (size_t width : {39u, 79u}) {
      SCOPED_TRACE(std::to_string(width) + ": " + sentence);
      std::string joined;
      for (const std::string& row : wrap_words(sentence, width)) {
        EXPECT_LE(row.size(), width);
        EXPECT_FALSE(row.starts_with(' ') || row.ends_with(' '));
        if (!joined.empty()) joined += ' ';
        joined += row;
      }
      EXPECT_EQ(joined, sentence);
    }
  }
}

}  // namespace
}  // namespace migra
