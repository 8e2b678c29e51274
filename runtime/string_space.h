// String spaces: where the characters of text values are held, with a fixed
// cost per text and a ceiling. There are two: the module space holds the
// program's module-level variables, the temporary space holds the results of
// text operations until they are stored, and the variables local to a
// procedure. The account is exact and O(1) per operation: only the sizes
// count, never where the texts lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "runtime/text.h"

namespace migra {

class StringSpace {
 public:
  // The ceiling of a string space.
  static constexpr int32_t kCeiling = 65520;
  // The module space's ceiling when it is lifted for a large data file: four
  // times the usual. 501 converted lines of 270 characters with their entries
  // and the conversion's working texts take about 139,500 bytes of it.
  static constexpr int32_t kLargeCeiling = 4 * kCeiling;
  static constexpr int32_t kBookkeeping = 46;
  static constexpr int32_t kEntrySize = 2;
  static constexpr int32_t kMaxSpareEntries = 2;

  explicit StringSpace(int32_t ceiling = kCeiling) : ceiling_(ceiling) {}
  int32_t ceiling() const { return ceiling_; }

  // The room a text of `length` characters takes: n + 4 bytes when n is even,
  // n + 5 when odd, nothing for the empty text.
  static constexpr int32_t cost(size_t length) {
    return length == 0 ? 0 : static_cast<int32_t>(length + 4 + (length & 1));
  }

  // Bookkeeping, the entries in use, the spare entries counted (two at most)
  // and the costs of all texts held.
  int32_t used() const { return kBookkeeping + kEntrySize * (entries_ + spare_entries_) + texts_; }
  int32_t entries_in_use() const { return entries_; }

  // Gives a variable its entry, reusing a spare one first. Error 14 when there
  // is no room; nothing changes then.
  void take_entry();
  // Takes an entry back; up to two are kept as spare.
  void give_back_entry() noexcept;
  // Puts a text of `new_cost` in the place of one of `old_cost`. Error 14 when
  // the capacity test fails; nothing changes then.
  void replace(int32_t old_cost, int32_t new_cost) {
    if (!fits(old_cost, new_cost)) refuse(old_cost);
    texts_ += new_cost - old_cost;
  }
  // Whether replace() would succeed.
  bool fits(int32_t old_cost, int32_t new_cost) const {
    return !damaged_ && old_cost <= texts_ && used() - old_cost + new_cost <= ceiling_;
  }
  // Raises the error of a replace() that cannot be done: 14, or "String
  // space corrupt" for a damaged account.
  [[noreturn]] void refuse(int32_t old_cost);
  // Gives back the room of a text.
  void release(int32_t cost) noexcept {
    if (cost > texts_) {
      damaged_ = true;
      texts_ = 0;
      return;
    }
    texts_ -= cost;
  }

 private:
  // A give-back that does not match the account marks it damaged; the next
  // request for room then raises "String space corrupt".
  void check_sound() const;

  int32_t ceiling_;
  int32_t entries_ = 0;
  int32_t spare_entries_ = 0;
  int32_t texts_ = 0;
  bool damaged_ = false;
};

class TemporaryText;

// A text variable whose value is held in a string space. It has no entry until
// it is first given a value (a module-level variable), or it takes one at once
// (a procedure's local variable).
class TextVariable {
 public:
  explicit TextVariable(StringSpace& space) : space_(&space) {}
  ~TextVariable();
  TextVariable(const TextVariable&) = delete;
  TextVariable& operator=(const TextVariable&) = delete;

  const Text& value() const { return value_; }
  bool has_entry() const { return has_entry_; }
  // The string space that holds the value.
  const StringSpace& space() const { return *space_; }
  // Room in the variable's own storage for a text of `length` characters,
  // so that storing one up to that long takes no new memory. The string
  // space's account is unchanged: it counts texts, not room.
  void reserve(size_t length) { value_.bytes_.reserve(length); }

  // Takes the variable's entry now, holding the empty text (a local variable
  // when its procedure is entered). Error 14 when there is no room.
  void take_entry() {
    if (has_entry_) return;
    space_->take_entry();
    has_entry_ = true;
  }

 private:
  friend void assign(TextVariable& variable, const Text& value);
  friend void assign(TextVariable& variable, TemporaryText&& value);

  template <class T>
  void store(T&& value);
  // Stores a text of `length` characters that `build` writes into the
  // variable's own storage (given the old value): the same test and account
  // as store(), without a new text. Called only after the statement's
  // temporary room has been taken.
  template <class Build>
  void store_built(size_t length, Build&& build);
  friend class Strings;
  friend void store_collected(TextVariable& target, const std::string& bytes);
  // A store that the capacity test refuses: raises its error (14, or "String
  // space corrupt" for a damaged account); a longer text that does not fit
  // leaves the variable empty.
  [[noreturn]] void refuse_store(int32_t old_cost);

  StringSpace* space_;
  Text value_;
  bool has_entry_ = false;
};

// The result of a text operation, held in the temporary space until it is
// stored or dropped.
class TemporaryText {
 public:
  // Holds the text in the temporary space. Error 14 when there is no room.
  TemporaryText(StringSpace& temporary, Text&& value)
      : space_(&temporary),
        value_(std::move(value)),
        cost_(StringSpace::cost(value_.bytes().size())) {
    space_->replace(0, cost_);
  }
  TemporaryText(StringSpace& temporary, const Text& value)
      : TemporaryText(temporary, Text(value)) {}
  ~TemporaryText() {
    if (space_ != nullptr) space_->release(cost_);
  }
  TemporaryText(TemporaryText&& other) noexcept
      : space_(std::exchange(other.space_, nullptr)),
        value_(std::move(other.value_)),
        cost_(std::exchange(other.cost_, 0)) {}
  TemporaryText& operator=(TemporaryText&& other) noexcept;
  TemporaryText(const TemporaryText&) = delete;
  TemporaryText& operator=(const TemporaryText&) = delete;

  const Text& value() const { return value_; }
  operator const Text&() const { return value_; }  // NOLINT: used where a text is read

 private:
  friend void assign(TextVariable& variable, TemporaryText&& value);

  StringSpace* space_;
  Text value_;
  int32_t cost_;
};

// The room of a statement's intermediate result in the temporary space, held
// as long as the text it stands for would be, without the text itself.
class Room {
 public:
  // Takes the room of a text of `length` characters. Error 14 when there is
  // none.
  Room(StringSpace& space, size_t length) : space_(space), cost_(StringSpace::cost(length)) {
    space_.replace(0, cost_);
  }
  ~Room() { space_.release(cost_); }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;

  // Holds the room of a longer text instead: the new room is taken before the
  // old one is given back, as `text = join(text, more)` does.
  void grow_to(size_t length) {
    const int32_t cost = StringSpace::cost(length);
    space_.replace(0, cost);
    space_.release(cost_);
    cost_ = cost;
  }

 private:
  StringSpace& space_;
  int32_t cost_;
};

// Stores a copy of the text in the variable: the capacity test of its space
// decides (error 14). When a longer text fails to fit, the variable is left
// holding the empty text.
void assign(TextVariable& variable, const Text& value);
// Stores a copy of bytes gathered by the caller, whose temporary room the
// caller holds and gives back: the same test and account as assign(), built
// in the variable's own storage.
inline void store_collected(TextVariable& target, const std::string& bytes) {
  target.store_built(bytes.size(), [&](std::string& out) { out.assign(bytes); });
}
// The same for an operation's result, whose temporary room is then given back.
inline void assign(TextVariable& variable, TemporaryText&& value) {
  // The result's room goes back when this ends, whether the store fails or not.
  TemporaryText held(std::move(value));
  variable.store(std::move(held.value_));
}

template <class Build>
void TextVariable::store_built(size_t length, Build&& build) {
  take_entry();
  const int32_t old_cost = StringSpace::cost(value_.bytes().size());
  const int32_t new_cost = StringSpace::cost(length);
  if (!space_->fits(old_cost, new_cost)) refuse_store(old_cost);
  space_->replace(old_cost, new_cost);
  build(value_.bytes_);
}

template <class T>
void TextVariable::store(T&& value) {
  take_entry();
  const int32_t old_cost = StringSpace::cost(value_.bytes().size());
  const int32_t new_cost = StringSpace::cost(value.bytes().size());
  if (!space_->fits(old_cost, new_cost)) refuse_store(old_cost);
  space_->replace(old_cost, new_cost);
  value_ = std::forward<T>(value);
}

// The two string spaces of a run, and the text operations with their results
// held in the temporary space.
class Strings {
 public:
  // The module space with the given ceiling; the temporary space always has
  // the usual one.
  explicit Strings(int32_t module_ceiling = StringSpace::kCeiling) : module(module_ceiling) {}

  StringSpace module;
  StringSpace temporary;

  // A text made by the program (a key read, a line built), held as a result.
  TemporaryText hold(Text&& value) { return TemporaryText(temporary, std::move(value)); }
  TemporaryText hold(const Text& value) { return TemporaryText(temporary, value); }

  TemporaryText to_upper(const Text& text) { return hold(migra::to_upper(text)); }
  TemporaryText slice(const Text& text, int16_t start, int16_t count) {
    return hold(migra::slice(text, start, count));
  }
  TemporaryText left(const Text& text, int16_t count) { return hold(migra::left(text, count)); }
  TemporaryText repeat_char(int16_t count, const Text& text) {
    return hold(migra::repeat_char(count, text));
  }
  TemporaryText join(const Text& a, const Text& b) { return hold(migra::join(a, b)); }
  TemporaryText trim_trailing_blanks(const Text& text) {
    return hold(migra::trim_trailing_blanks(text));
  }
  TemporaryText trim_leading_blanks(const Text& text) {
    return hold(migra::trim_leading_blanks(text));
  }

  // The statements of the line conversion, each the same as the assignment
  // written beside it: the same room is taken in the temporary space for each
  // result, in the same order, the store is tested and accounted the same,
  // and the same errors are raised at the same point. The result is built in
  // the target's own storage instead of in new texts, so that converting a
  // line allocates nothing once the variables have grown.
  //
  // target := slice(text, start, count)
  void assign_slice(TextVariable& target, const Text& text, int16_t start, int16_t count);
  // target := trim_trailing_blanks(target)
  void trim_trailing_blanks_of(TextVariable& target);
  // target := trim_leading_blanks(target)
  void trim_leading_blanks_of(TextVariable& target);
  // target := join(target, repeat_char(count, text))
  void append_repeated(TextVariable& target, int16_t count, const Text& text);
  // target := join(...join(join(parts[0], parts[1]), parts[2])..., parts[n-1]),
  // two to nine parts.
  void assign_joined(TextVariable& target, std::initializer_list<const Text*> parts);

  // Stores a text of `length` characters that `build` writes into the
  // target's own storage (given its old value), with the same test and
  // account as assign(): for a sequence of statements whose results the
  // caller makes at once, having shown that none of them could fail.
  template <class Build>
  void store_made(TextVariable& target, size_t length, Build&& build) {
    target.store_built(length, std::forward<Build>(build));
  }
};

}  // namespace migra
