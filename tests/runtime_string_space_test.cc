#include "runtime/string_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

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
    int32_t room = space.ceiling() - space.used() - left;
    while (room > 0) {
      const int32_t take = std::min<int32_t>(room, 30006);
      EXPECT_GE(take, 8) << "cannot fill an odd or tiny remainder";
      if (take < 8) return;
      vars_.emplace_back(space);
      assign(vars_.back(), text_of(static_cast<size_t>(take - 6)));
      room -= take;
    }
    EXPECT_EQ(space.used(), space.ceiling() - left);
  }

 private:
  std::deque<TextVariable> vars_;
};

TEST(StringSpaceTest, CostRule) {
  const std::pair<size_t, int32_t> cases[] = {{0, 0},     {1, 6},     {2, 6},        {101, 106},
                                              {242, 246}, {270, 274}, {32767, 32772}};
  for (const auto& [length, cost] : cases) EXPECT_EQ(StringSpace::cost(length), cost) << length;
  StringSpace space;
  EXPECT_EQ(space.used(), 46);
}

// Beside one text of 1 character, the usual ceiling holds 263 texts of 242
// characters and the lifted one 1,056: the next is refused.
TEST(StringSpaceTest, ModuleSpaceHoldsFullLinesBesideOneCharacterUpToItsCeiling) {
  const std::pair<int32_t, int> cases[] = {{StringSpace::kCeiling, 263},
                                           {StringSpace::kLargeCeiling, 1056}};
  for (const auto& [ceiling, lines] : cases) {
    SCOPED_TRACE(ceiling);
    StringSpace module(ceiling);
    EXPECT_EQ(module.ceiling(), ceiling);
    TextVariable key(module);
    assign(key, Text("y"));
    std::deque<TextVariable> slots;
    for (int i = 0; i < lines; ++i) {
      slots.emplace_back(module);
      assign(slots.back(), text_of(242));
    }
    EXPECT_EQ(module.used(), 46 + 2 * (lines + 1) + 6 + lines * 246);
    slots.emplace_back(module);
    EXPECT_EQ(error_of([&] { assign(slots.back(), text_of(242)); }), err::kOutOfStringSpace);
    EXPECT_TRUE(slots.back().value().empty());
    // Its entry was given, and nothing else changed.
    EXPECT_EQ(module.used(), 46 + 2 * (lines + 2) + 6 + lines * 246);
    EXPECT_EQ(slots[0].value().size(), 242);
  }
  // The temporary space keeps the usual ceiling when the module's is lifted.
  Strings strings(StringSpace::kLargeCeiling);
  EXPECT_EQ(strings.module.ceiling(), StringSpace::kLargeCeiling);
  EXPECT_EQ(strings.temporary.ceiling(), StringSpace::kCeiling);
  EXPECT_EQ(Strings().module.ceiling(), StringSpace::kCeiling);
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

// Room reserved for a longer text is memory, not string space: the account
// and the refusals are those of a variable without it, and a text up to the
// reserved length is stored in the same storage.
TEST(StringSpaceTest, ReservedRoomIsNotCountedAndKeepsTheStorage) {
  StringSpace plain_space, reserved_space;
  TextVariable plain(plain_space), reserved(reserved_space);
  reserved.reserve(270);
  EXPECT_FALSE(reserved.has_entry());
  EXPECT_EQ(reserved_space.used(), plain_space.used());
  assign(plain, text_of(242));
  assign(reserved, text_of(242));
  const char* storage = reserved.value().bytes().data();
  assign(plain, text_of(270));
  assign(reserved, text_of(270));
  EXPECT_EQ(reserved.value().bytes().data(), storage);
  EXPECT_EQ(reserved_space.used(), plain_space.used());
  // With 100 bytes left, the same longer text is refused in both.
  Filler plain_filler(plain_space, 100), reserved_filler(reserved_space, 100);
  EXPECT_EQ(error_of([&] { assign(plain, text_of(400)); }), err::kOutOfStringSpace);
  EXPECT_EQ(error_of([&] { assign(reserved, text_of(400)); }), err::kOutOfStringSpace);
  EXPECT_EQ(reserved_space.used(), plain_space.used());
}

TEST(StringSpaceTest, FirstEntryCanFailEvenForTheEmptyText) {
  StringSpace space;
  TextVariable v(space);
  Filler filler(space, 0);
  EXPECT_EQ(error_of([&] { assign(v, Text()); }), err::kOutOfStringSpace);
  EXPECT_FALSE(v.has_entry());
}

// At the ceiling's edge: a new variable needs its entry and its text's cost,
// and takes the space to exactly the ceiling when that much is left; with
// less, it is error 14, the variable keeps the entry it was given and holds
// the empty text. At the ceiling, the next entry is refused even for the
// empty text.
TEST(StringSpaceTest, TheLastBytesBeforeTheCeiling) {
  const struct {
    int32_t left;
    size_t length;
    bool fits;
  } cases[] = {{2, 0, true}, {6, 0, true},  {8, 1, true},
               {8, 2, true}, {6, 1, false}, {4, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.left << " left, " << c.length << " characters");
    StringSpace space;
    Filler filler(space, c.left);
    TextVariable v(space);
    if (!c.fits) {
      EXPECT_EQ(error_of([&] { assign(v, text_of(c.length)); }), err::kOutOfStringSpace);
      EXPECT_TRUE(v.value().empty());
      EXPECT_EQ(space.used(), StringSpace::kCeiling - c.left + StringSpace::kEntrySize);
      continue;
    }
    assign(v, text_of(c.length));
    EXPECT_EQ(space.used(), StringSpace::kCeiling - c.left + StringSpace::kEntrySize +
                                StringSpace::cost(c.length));
    if (space.used() == StringSpace::kCeiling) {
      TextVariable next(space);
      EXPECT_EQ(error_of([&] { assign(next, Text()); }), err::kOutOfStringSpace);
      EXPECT_EQ(space.used(), StringSpace::kCeiling);
    }
  }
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
  { TemporaryText dropped = strings.slice(Text("abcdef"), 2, 3); }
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

// ------------------------------------------------------------ fused statements

// Fills a space until exactly `left` bytes remain.
void fill_to(StringSpace& space, std::deque<TextVariable>& vars, int32_t left) {
  int32_t room = StringSpace::kCeiling - space.used() - left;
  while (room >= 8) {
    const int32_t take = room <= 30006 ? room : (room - 30006 >= 8 ? 30006 : room - 8);
    vars.emplace_back(space);
    assign(vars.back(), text_of(static_cast<size_t>(take - 6)));
    room -= take;
  }
  for (; room >= 2; room -= 2) {  // an entry holding the empty text
    vars.emplace_back(space);
    assign(vars.back(), Text());
  }
  ASSERT_EQ(space.used(), StringSpace::kCeiling - left);
}

// Both spaces nearly full, a target and the texts a statement reads.
struct Statement {
  Statement(const Text& target_value, int32_t module_left, int32_t temporary_left)
      : target(strings.module) {
    assign(target, target_value);
    for (const char* part : {"Abc ", "  de  ", "", "fghijklmnopqrstuvwxyz0123456789 "}) {
      parts.emplace_back(strings.module);
      assign(parts.back(), Text(std::string_view(part)));
    }
    fill_to(strings.module, fill, module_left);
    fill_to(strings.temporary, fill, temporary_left);
  }
  const Text& part(size_t i) const { return parts[i].value(); }

  Strings strings;
  TextVariable target;
  std::deque<TextVariable> parts;
  std::deque<TextVariable> fill;
};

// What a statement left behind: its error, the target, both accounts.
struct After {
  int error;
  std::string target;
  int32_t module_used;
  int32_t temporary_used;
  bool operator==(const After&) const = default;
};

template <class Run>
After after(const Text& value, int32_t module_left, int32_t temporary_left, Run run) {
  Statement s(value, module_left, temporary_left);
  const int error = error_of([&] { run(s); });
  return After{error, s.target.value().bytes(), s.strings.module.used(),
               s.strings.temporary.used()};
}

// Each fused statement does exactly what the assignment of the plain text
// operations does, at every amount of room left near its needs: the same
// error, the same target afterwards, the same room in both spaces.
TEST(StringSpaceTest, FusedStatementsMatchTheirAssignments) {
  using Run = std::function<void(Statement&)>;
  struct Case {
    const char* name;
    Run plain;
    Run fused;
  };
  const Text blank(" ");
  std::vector<Case> cases = {
      {"trim trailing",
       [](Statement& s) { assign(s.target, s.strings.trim_trailing_blanks(s.target.value())); },
       [](Statement& s) { s.strings.trim_trailing_blanks_of(s.target); }},
      {"trim leading",
       [](Statement& s) { assign(s.target, s.strings.trim_leading_blanks(s.target.value())); },
       [](Statement& s) { s.strings.trim_leading_blanks_of(s.target); }},
      {"join of four",
       [](Statement& s) {
         assign(s.target,
                s.strings.join(s.strings.join(s.strings.join(s.part(0), s.part(1)), s.part(2)),
                               s.part(3)));
       },
       [](Statement& s) {
         s.strings.assign_joined(s.target, {&s.part(0), &s.part(1), &s.part(2), &s.part(3)});
       }},
      {"join of two with the target",
       [](Statement& s) { assign(s.target, s.strings.join(s.part(1), s.target.value())); },
       [](Statement& s) {
         s.strings.assign_joined(s.target, {&s.part(1), &s.target.value()});
       }},
  };
  for (int16_t count : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{4}, int16_t{23}}) {
    cases.push_back(
        {"fill",
         [=](Statement& s) {
           assign(s.target, s.strings.join(s.target.value(), s.strings.repeat_char(count, blank)));
         },
         [=](Statement& s) { s.strings.append_repeated(s.target, count, blank); }});
  }
  for (const std::pair<int16_t, int16_t>& cut :
       {std::pair<int16_t, int16_t>{1, 22}, {3, 5}, {40, 39}, {500, 3}, {0, 2}, {2, -1}}) {
    const int16_t start = cut.first, count = cut.second;
    cases.push_back(
        {"slice", [=](Statement& s) { assign(s.target, s.strings.slice(s.part(3), start, count)); },
         [=](Statement& s) { s.strings.assign_slice(s.target, s.part(3), start, count); }});
  }
  const Text values[] = {Text(), Text("  a b  "), Text(std::string(40, ' ') + "x"), text_of(301)};
  int refusals = 0;
  for (const Case& c : cases) {
    for (const Text& value : values) {
      for (int32_t module_left = 0; module_left <= 80; module_left += 2) {
        for (int32_t temporary_left : {0, 6, 30, 60, 120, 400}) {
          SCOPED_TRACE(::testing::Message() << c.name << " on \"" << value.bytes() << "\", room "
                                            << module_left << "/" << temporary_left);
          const After plain = after(value, module_left, temporary_left, c.plain);
          const After fused = after(value, module_left, temporary_left, c.fused);
          ASSERT_EQ(fused, plain);
          refusals += plain.error != 0;
        }
      }
    }
  }
  EXPECT_GT(refusals, 100);  // the cases did reach the limits
}
}  // namespace
}  // namespace migra
