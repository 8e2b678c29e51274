/*
 * Checks the byte-string functions at their edges: empty texts, NUL bytes, positions at and past
 * the end, and the largest length. Results are compared as raw bytes, so an embedded NUL counts
 * like any other byte. Rejected arguments are observed through error_of, which gives the number of
 * the error that the call raised. The tests share no state and can run in any order.
 */
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::error_of;

TEST(TextTest, HoldsEveryByteIncludingNul) {
  // The explicit length 4 matters: built from the literal alone, the string would stop at the NUL
  // and hold only "a".
  const std::string bytes("a\0b\xff", 4);
  const Text t{std::string_view(bytes)};
  EXPECT_EQ(length(t), 4);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[3], 0xFF);
  EXPECT_EQ(Text("x\0y").size(), 3);  // a literal keeps its NUL
}

TEST(TextTest, SliceAndLeftEdges) {
  const Text abc("abc");
  // Positions count from 1 and the count is cut to what is left: start 3 with count 5 gives "c".
  // With start 1 and count 32767, the sum 32768 no longer fits in int16_t.
  struct Case {
    int16_t start, count;
    const char* expected;
  } cases[] = {{3, 5, "c"}, {4, 1, ""}, {1, 0, ""}, {2, 1, "b"}, {1, 32767, "abc"}};
  for (const Case& c : cases) {
    EXPECT_EQ(slice(abc, c.start, c.count).bytes(), c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(slice(Text(), 1, 22).bytes(), "");
  EXPECT_EQ(error_of([&] { slice(abc, 0, 1); }), err::kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { slice(Text(), 0, 1); }), err::kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { slice(abc, 1, -1); }), err::kIllegalFunctionCall);
  // The start is checked before the count.
  EXPECT_EQ(error_of([&] { slice(abc, 9, -1); }), err::kIllegalFunctionCall);
  EXPECT_EQ(left(Text("a"), 2).bytes(), "a");
  EXPECT_EQ(error_of([&] { left(abc, -1); }), err::kIllegalFunctionCall);
}

TEST(TextTest, RepeatCharEdges) {
  EXPECT_EQ(repeat_char(0, Text(" ")).bytes(), "");
  EXPECT_EQ(repeat_char(3, Text("xy")).bytes(), "xxx");
  // The empty text is rejected even though a count of 0 would use no character of it.
  EXPECT_EQ(error_of([] { repeat_char(0, Text()); }), err::kIllegalFunctionCall);
  EXPECT_EQ(error_of([] { repeat_char(-1, Text(" ")); }), err::kIllegalFunctionCall);
}

TEST(TextTest, JoinLimit) {
  const Text a(std::string(32000, 'a'));
  // 32000 + 767 = 32767 is the largest int16_t; one byte more is an error, not a cut result.
  EXPECT_EQ(length(join(a, Text(std::string(767, 'b')))), 32767);
  EXPECT_EQ(error_of([&] { join(a, Text(std::string(768, 'b'))); }), err::kIllegalFunctionCall);
  EXPECT_EQ(join(a, Text()).bytes(), a.bytes());
  EXPECT_EQ(join(Text(), a).bytes(), a.bytes());
}

TEST(TextTest, FindEdges) {
  // In an empty text the result is 0 even for starts below 1, which are errors otherwise. An empty
  // pattern is found at the start itself, unless that lies past the end.
  struct Case {
    int16_t start;
    const char* text;
    const char* pattern;
    int16_t expected;
  } cases[] = {
      {0, "", ":", 0},       {-5, "", "", 0},       {1, "c:", ":", 2},
      {3, "abc", "", 3},     {4, "abc", "", 0},     {2, "abc", "bcd", 0},
      {1, "abcabc", "c", 3}, {4, "abcabc", "c", 6}, {1, "aBc", "b", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find(c.start, Text(std::string_view(c.text)), Text(std::string_view(c.pattern))),
              c.expected)
        << c.start << " '" << c.text << "' '" << c.pattern << "'";
  }
  EXPECT_EQ(error_of([] { find(0, Text("a"), Text("a")); }), err::kIllegalFunctionCall);
}

TEST(TextTest, CaseAndComparison) {
  const std::string all = [] {
    std::string s;
    for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
    return s;
  }();
  const std::string upper = to_upper(Text(std::string_view(all))).bytes();
  for (int c = 0; c < 256; ++c) {
    const int expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(static_cast<uint8_t>(upper[static_cast<size_t>(c)]), expected) << c;
  }
  EXPECT_FALSE(equals(Text("y"), Text("Y")));
  EXPECT_FALSE(equals(Text("Y"), Text("Y ")));
  EXPECT_TRUE(equals(Text(), Text()));
}

TEST(TextTest, TrimsRemoveOnlyBlanks) {
  EXPECT_EQ(trim_trailing_blanks(Text("a  \t")).bytes(), "a  \t");
  EXPECT_EQ(trim_trailing_blanks(Text("   ")).bytes(), "");
  EXPECT_EQ(trim_trailing_blanks(Text(" a b  ")).bytes(), " a b");
  EXPECT_EQ(trim_leading_blanks(Text("  a b ")).bytes(), "a b ");
  // The NUL is not a blank, so trimming stops at once and the blanks behind it stay.
  EXPECT_EQ(trim_leading_blanks(Text("\0  a")).bytes(), std::string("\0  a", 4));
  EXPECT_EQ(trim_leading_blanks(Text()).bytes(), "");
}

}  // namespace
}  // namespace migra
