/*
 * Keeps the account of a string space and builds text results in the target variable's own
 * storage. An operation first takes a Room in the temporary space for each result, then calls
 * store_built, which takes the variable's entry, tests the fit, books the new cost and last runs
 * the builder. A give-back that does not match the account sets damaged_, which later requests
 * report.
 */
#include "runtime/string_space.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "runtime/errors.h"

namespace migra {

void StringSpace::check_sound() const {
  if (damaged_) raise_error(err::kStringSpaceCorrupt);
}

void StringSpace::take_entry() {
  check_sound();
  // A spare entry is already counted in used(), so putting it to use needs no capacity test.
  if (spare_entries_ > 0) {
    --spare_entries_;
  } else if (used() + kEntrySize > ceiling_) {
    raise_error(err::kOutOfStringSpace);
  }
  ++entries_;
}

void StringSpace::give_back_entry() noexcept {
  // Called from a destructor, so a mismatch is marked here and raised by a later request.
  if (entries_ == 0) {
    damaged_ = true;
    return;
  }
  --entries_;
  if (spare_entries_ < kMaxSpareEntries) ++spare_entries_;
}

void StringSpace::refuse(int32_t old_cost) {
  check_sound();
  // fits() also fails when the old cost exceeds the texts booked, which means a damaged account,
  // not a lack of room.
  if (old_cost > texts_) {
    damaged_ = true;
    raise_error(err::kStringSpaceCorrupt);
  }
  raise_error(err::kOutOfStringSpace);
}

TextVariable::~TextVariable() {
  space_->release(StringSpace::cost(value_.bytes().size()));
  if (has_entry_) space_->give_back_entry();
}

void TextVariable::refuse_store(int32_t old_cost) {
  try {
    space_->refuse(old_cost);
  } catch (const RuntimeError& e) {
    // Only a longer text can fail to fit: the old one is given up.
    if (e.number() == err::kOutOfStringSpace) {
      // The refusal left the old cost booked. Releasing it while emptying the value keeps the
      // destructor from giving it back twice.
      space_->release(old_cost);
      value_ = Text();
    }
    throw;
  }
}

void assign(TextVariable& variable, const Text& value) { variable.store(value); }

namespace {

constexpr char kBlank = ' ';

}  // namespace

void Strings::assign_slice(TextVariable& target, const Text& text, int16_t start, int16_t count) {
  if (start < 1 || count < 0) raise_error(err::kIllegalFunctionCall);
  const size_t from = static_cast<size_t>(start - 1);
  const size_t size = text.bytes().size();
  // With 10 characters, start 8 and count 5 give from 7 and n = min(5, 3) = 3; start 11 gives n =
  // 0.
  const size_t n = from >= size ? 0 : std::min(static_cast<size_t>(count), size - from);
  Room result(temporary, n);
  target.store_built(n, [&](std::string& out) {
    // A start past the end gives the empty text; assign() would throw there.
    if (n == 0) {
      out.clear();
    } else {
      out.assign(text.bytes(), from, n);
    }
  });
}

void Strings::trim_trailing_blanks_of(TextVariable& target) {
  const std::string& s = target.value().bytes();
  size_t end = s.size();
  while (end > 0 && s[end - 1] == kBlank) --end;
  Room result(temporary, end);
  target.store_built(end, [end](std::string& out) { out.resize(end); });
}

void Strings::trim_leading_blanks_of(TextVariable& target) {
  const std::string& s = target.value().bytes();
  size_t begin = 0;
  while (begin < s.size() && s[begin] == kBlank) ++begin;
  Room result(temporary, s.size() - begin);
  target.store_built(s.size() - begin, [begin](std::string& out) { out.erase(0, begin); });
}

void Strings::append_repeated(TextVariable& target, int16_t count, const Text& text) {
  if (text.empty() || count < 0) raise_error(err::kIllegalFunctionCall);
  Room repeated(temporary, static_cast<size_t>(count));
  const size_t length = target.value().bytes().size() + static_cast<size_t>(count);
  if (count > 0 && !target.value().empty() && length > static_cast<size_t>(Text::kMaxLength)) {
    raise_error(err::kIllegalFunctionCall);
  }
  // Both rooms are held through the store: 10 characters plus a count of 5 take 10 + 20 = 30
  // bytes.
  Room joined(temporary, length);
  // Copied first, since text may be the target's own value, which the builder changes.
  const char c = text.bytes()[0];
  target.store_built(length, [&](std::string& out) { out.append(static_cast<size_t>(count), c); });
}

void Strings::assign_joined(TextVariable& target, std::initializer_list<const Text*> parts) {
  // One room per join, each held until the statement ends.
  std::array<std::optional<Room>, 8> rooms;
  // Eight rooms serve eight joins, hence at most nine parts.
  if (parts.size() < 2 || parts.size() > rooms.size() + 1) raise_error(err::kIllegalFunctionCall);
  auto part = parts.begin();
  size_t length = (*part)->bytes().size();
  size_t held = 0;
  for (++part; part != parts.end(); ++part) {
    const size_t add = (*part)->bytes().size();
    if (length > 0 && add > 0 && length + add > static_cast<size_t>(Text::kMaxLength)) {
      raise_error(err::kIllegalFunctionCall);
    }
    length += add;
    // Parts of 3, 4 and 5 characters take rooms for 7 and 12 characters, 12 + 16 = 28 bytes
    // together.
    rooms[held++].emplace(temporary, length);
  }
  // Clearing the target would lose a part that is its own value, so the result is then built aside
  // and swapped in.
  const bool aliased =
      std::any_of(parts.begin(), parts.end(), [&](const Text* p) { return p == &target.value(); });
  target.store_built(length, [&](std::string& out) {
    std::string built;
    std::string& into = aliased ? built : out;
    into.clear();
    for (const Text* p : parts) into += p->bytes();
    if (aliased) out.swap(built);
  });
}

TemporaryText& TemporaryText::operator=(TemporaryText&& other) noexcept {
  if (this != &other) {
    if (space_ != nullptr) space_->release(cost_);
    // The source is left without a space, so its destructor releases nothing.
    space_ = std::exchange(other.space_, nullptr);
    value_ = std::move(other.value_);
    cost_ = std::exchange(other.cost_, 0);
  }
  return *this;
}

}  // namespace migra
