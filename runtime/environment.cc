/*
 * Looks variables up in the environment on each call, hiding forgotten names.
 */
#include "runtime/environment.h"

#include "runtime/bytes.h"

namespace migra {

std::optional<Text> EnvironmentService::variable(std::string_view name) const {
  // Must come first: forget() only records the name, leaving its entry in place.
  for (const std::string& forgotten : forgotten_) {
    if (forgotten == name) return std::nullopt;
  }
  std::optional<Bytes> value = environment_value(environment_.entries(), name);
  if (!value) return std::nullopt;
  return Text(std::move(*value));
}

}  // namespace migra
