#include "runtime/string_space.h"

#include "runtime/errors.h"

namespace migra {

void StringSpace::check_sound() const {
  if (damaged_) raise_error(err::kStringSpaceCorrupt);
}

void StringSpace::take_entry() {
  check_sound();
  if (spare_entries_ > 0) {
    --spare_entries_;
  } else if (used() + kEntrySize > kCeiling) {
    raise_error(err::kOutOfStringSpace);
  }
  ++entries_;
}

void StringSpace::give_back_entry() noexcept {
  if (entries_ == 0) {
    damaged_ = true;
    return;
  }
  --entries_;
  if (spare_entries_ < kMaxSpareEntries) ++spare_entries_;
}

void StringSpace::refuse(int32_t old_cost) {
  check_sound();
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

template <class T>
void TextVariable::store(T&& value) {
  take_entry();
  const int32_t old_cost = StringSpace::cost(value_.bytes().size());
  const int32_t new_cost = StringSpace::cost(value.bytes().size());
  try {
    space_->replace(old_cost, new_cost);
  } catch (const RuntimeError& e) {
    // Only a longer text can fail to fit: the old one is given up.
    if (e.number() == err::kOutOfStringSpace) {
      space_->release(old_cost);
      value_ = Text();
    }
    throw;
  }
  value_ = std::forward<T>(value);
}

void assign(TextVariable& variable, const Text& value) { variable.store(value); }

void assign(TextVariable& variable, TemporaryText&& value) {
  TemporaryText held(std::move(value));  // its room goes back when this ends
  variable.store(std::move(held.value_));
}

TemporaryText::TemporaryText(StringSpace& temporary, Text value)
    : space_(&temporary), value_(std::move(value)), cost_(StringSpace::cost(value_.bytes().size())) {
  space_->replace(0, cost_);
}

TemporaryText::~TemporaryText() {
  if (space_ != nullptr) space_->release(cost_);
}

TemporaryText& TemporaryText::operator=(TemporaryText&& other) noexcept {
  if (this != &other) {
    if (space_ != nullptr) space_->release(cost_);
    space_ = std::exchange(other.space_, nullptr);
    value_ = std::move(other.value_);
    cost_ = std::exchange(other.cost_, 0);
  }
  return *this;
}

}  // namespace migra
