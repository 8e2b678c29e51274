// The process's environment as the program reads it: its variables by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/system.h"
#include "runtime/text.h"

namespace migra {

class EnvironmentService {
 public:
  explicit EnvironmentService(Environment& environment) : environment_(environment) {}

  // The value of the first entry that begins with the name and "=", matched
  // byte for byte; nothing when there is none.
  std::optional<Text> variable(std::string_view name) const;
  // From now on the variable reads as absent, for this program only (a
  // program it starts gets the environment as it is).
  void forget(std::string_view name) { forgotten_.emplace_back(name); }

 private:
  Environment& environment_;
  std::vector<std::string> forgotten_;
};

}  // namespace migra
