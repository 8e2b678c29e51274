// A value or the DOS error class that the host reported instead; never
// dropped unlooked at.
#pragma once

#include <utility>

#include "runtime/dos_error.h"

namespace migra {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(DosError error) : error_(error) {}      // NOLINT: implicit on purpose

  bool ok() const { return error_ == DosError::kNone; }
  DosError error() const { return error_; }
  const T& value() const { return value_; }
  T& value() { return value_; }

 private:
  T value_{};
  DosError error_ = DosError::kNone;
};

}  // namespace migra
