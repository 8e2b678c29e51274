#include "runtime/string_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "runtime/errors.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::error_of;

Text text_of(size_t n) { return Text(std::string(n, 'x')); }

// Variables that fill a space until exactly `left` bytes remain (`left` at
// least 0; texts of even length, so each costs its length + 4 + the entry).
class Filler {
 public:
  Filler(StringSpace& space, int32_t left) {
    int32_t room = StringSpace::kCeiling - space.used() - left;
    while (room > 0) {
      const int32_t take = std::min<int32_t>(room, 30006);
      EXPECT_GE(take, 8) << "cannot fill an odd or tiny remainder";
      if (take < 8) return;
      vars_.emplace_back(space);
      assign(vars_.back(), text_of(static_cast<size_t>(take - 6)));
      room -= take;
    }
    EXPECT_EQ(space.used(), StringSpace::kCeiling - left);
  }

 private:
  std::deque<TextVariable> vars_;
};

TEST(StringSpaceTest, CostRule) {
  const std::pair<size_t, int32_t> cases[] = {{0, 0},     {1, 6},     {2, 6},     {101, 106},
                                              {242, 246}, {270, 274}, {32767, 32772}};
  for (const auto& [length, cost] : cases) EXPECT_EQ(StringSpace::cost(length), cost) << length;
  StringSpace space;
  EXPECT_EQ(space.used(), 46);
}

TEST(StringSpaceTest, ModuleSpaceHolds263FullLinesBesideOneCharacter) {
  StringSpace module;
  TextVariable key(module);
  assign(key, Text("y"));
  std::deque<TextVariable> slots;
  for (int i = 0; i < 263; ++i) {
    slots.emplace_back(module);
    assign(slots.back(), text_of(242));
  }
  EXPECT_EQ(module.used(), 46 + 2 * 264 + 6 + 263 * 246);
  slots.emplace_back(module);
  EXPECT_EQ(error_of([&] { assign(slots.back(), text_of(242)); }), err::kOutOfStringSpace);
  EXPECT_TRUE(slots.back().value().empty());
  // Its entry was given, and nothing else changed.
  EXPECT_EQ(module.used(), 46 + 2 * 265 + 6 + 263 * 246);
  EXPECT_EQ(slots[0].value().size(), 242);
}

TEST(StringSpaceTest, EmptyTextKeepsTheEntryAndLaterNeedsRoomOnlyForTheText) {
  StringSpace space;
  TextVariable v(space);
  EXPECT_FALSE(v.has_entry());
  assign(v, Text());
  EXPECT_TRUE(v.has_entry());
  EXPECT_EQ(space.used(), 48);
  // Fill the space so that exactly the text's cost is left.
  Filler filler(space, 246);
  assign(v, text_of(242));  // fits: the entry is already there
  EXPECT_EQ(space.used(), StringSpace::kCeiling);
}

TEST(StringSpaceTest, FailedLongerAssignLeavesTheVariableEmpty) {
  StringSpace space;
  TextVariable v(space);
  assign(v, text_of(100));
  Filler filler(space, 50);
  const int32_t before = space.used();
  EXPECT_EQ(error_of([&] { assign(v, text_of(200)); }), err::kOutOfStringSpace);
  EXPECT_TRUE(v.value().empty());
  EXPECT_EQ(space.used(), before - 104);
  // A shorter or equal text always fits.
  assign(v, text_of(100));
  assign(v, text_of(99));
  EXPECT_EQ(v.value().size(), 99);
}

TEST(StringSpaceTest, FirstEntryCanFailEvenForTheEmptyText) {
  StringSpace space;
  TextVariable v(space);
  Filler filler(space, 0);
  EXPECT_EQ(error_of([&] { assign(v, Text()); }), err::kOutOfStringSpace);
  EXPECT_FALSE(v.has_entry());
}

TEST(StringSpaceTest, TemporariesTakeRoomUntilStoredOrDropped) {
  Strings strings;
  TextVariable v(strings.module);
  {
    TemporaryText t = strings.join(Text("abc"), Text("de"));
    EXPECT_EQ(strings.temporary.used(), 46 + 10);
    assign(v, std::move(t));
    EXPECT_EQ(strings.temporary.used(), 46);
    EXPECT_EQ(strings.module.used(), 46 + 2 + 10);
  }
  {
    TemporaryText dropped = strings.slice(Text("abcdef"), 2, 3);
  }
  EXPECT_EQ(strings.temporary.used(), 46);
  // A temporary that does not fit raises 14.
  TemporaryText a = strings.hold(text_of(32767));
  TemporaryText b = strings.hold(text_of(32600));
  EXPECT_EQ(error_of([&] { strings.hold(text_of(200)); }), err::kOutOfStringSpace);
  EXPECT_EQ(strings.temporary.used(), 46 + 32772 + 32604);
  // An empty result takes no room.
  TemporaryText none = strings.trim_leading_blanks(Text("   "));
  EXPECT_EQ(strings.temporary.used(), 46 + 32772 + 32604);
}

TEST(StringSpaceTest, LocalVariablesTakeTheirEntriesAndLeaveTwoSpare) {
  StringSpace temporary;
  {
    TextVariable a(temporary), b(temporary), c(temporary);
    for (TextVariable* v : {&a, &b, &c}) v->take_entry();
    EXPECT_EQ(temporary.used(), 46 + 6);
    assign(a, text_of(3));
    EXPECT_EQ(temporary.used(), 46 + 6 + 8);
  }
  // The texts and entries are given back; two entries stay as spare.
  EXPECT_EQ(temporary.entries_in_use(), 0);
  EXPECT_EQ(temporary.used(), 46 + 4);
  TextVariable d(temporary);
  d.take_entry();  // reuses a spare entry: no more room taken
  EXPECT_EQ(temporary.used(), 46 + 4);
}

TEST(StringSpaceTest, OperationsCheckBeforeTheyStore) {
  Strings strings;
  EXPECT_EQ(error_of([&] { strings.slice(Text("abc"), 0, 1); }), err::kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { strings.repeat_char(1, Text()); }), err::kIllegalFunctionCall);
  EXPECT_EQ(error_of([&] { strings.join(text_of(32000), text_of(768)); }),
            err::kIllegalFunctionCall);
  EXPECT_EQ(strings.temporary.used(), 46);
  EXPECT_EQ(strings.to_upper(Text("kivota.Dat")).value().bytes(), "KIVOTA.DAT");
  EXPECT_EQ(strings.left(Text("C:\\DATA"), 2).value().bytes(), "C:");
}

}  // namespace
}  // namespace migra
