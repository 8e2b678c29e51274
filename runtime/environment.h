// The process's environment as the program reads it: its variables by name.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

class EnvironmentService {
 public:
  explicit EnvironmentService(Environment& environment) : environment_(environment) {}

  // The value of the first entry that begins with the name and "=", matched
  // byte for byte; nothing when there is none.
  std::optional<Text> variable(std::string_view name) const;

 private:
  Environment& environment_;
};

}  // namespace migra
