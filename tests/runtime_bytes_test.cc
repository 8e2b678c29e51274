// What is done with bytes everywhere: folding letters, splitting words, and
// looking a name up in the environment.
#include "runtime/bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace migra {
namespace {

// Goes through all 256 byte values: 'a' (97) becomes 'A' (65), while bytes above 127 stay as they
// are and are not letters, whatever the locale.
TEST(BytesTest, OnlyTheLettersAToZFold) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const Bytes folded = fold_upper(all);
  ASSERT_EQ(folded.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const char expected = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
    EXPECT_EQ(folded[static_cast<size_t>(c)], expected) << c;
    EXPECT_EQ(is_letter(static_cast<char>(c)), (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        << c;
  }
}

// Runs of separators make no empty words, at the ends either. A NUL is an ordinary character,
// hence the explicit lengths.
TEST(BytesTest, WordsAreTheRunsBetweenSeparators) {
  using W = std::vector<std::string_view>;
  EXPECT_EQ(split_words("/C copy  a   b ", " "), (W{"/C", "copy", "a", "b"}));
  EXPECT_EQ(split_words("a\tb c", " "), (W{"a\tb", "c"}));
  EXPECT_EQ(split_words(" a\tbc  /b \t", " \t"), (W{"a", "bc", "/b"}));
  EXPECT_EQ(split_words(std::string_view("x\0y z", 5), " "), (W{std::string_view("x\0y", 3), "z"}));
  EXPECT_TRUE(split_words("", " ").empty());
  EXPECT_TRUE(split_words("   ", " ").empty());
}

// The name has to match in full and in case, so MIGRA_DRIVESX, migra_drives and "KIVOTA " are
// passed over. The value starts after the first '=' and may hold another, as in "D=/x". An empty
// value is found; a missing name gives nullopt.
TEST(BytesTest, EnvironmentLookupTakesTheFirstExactEntry) {
  const std::vector<Bytes> entries = {
      "A=1", "MIGRA_DRIVESX=no", "migra_drives=no", "MIGRA_DRIVES=D=/x", "MIGRA_DRIVES=second",
      "E=",  "KIVOTA =blank"};
  EXPECT_EQ(environment_value(entries, "MIGRA_DRIVES"), "D=/x");
  EXPECT_EQ(environment_value(entries, "E"), "");
  EXPECT_EQ(environment_value(entries, "B"), std::nullopt);
  EXPECT_EQ(environment_value(entries, "KIVOTA"), std::nullopt);
}

}  // namespace
}  // namespace migra
