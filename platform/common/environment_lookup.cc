/*
 * Scans the entries in order and stops at the first match.
 */
#include "platform/common/environment_lookup.h"

namespace migra::common {

std::optional<std::string> environment_value(const std::vector<std::string>& entries,
                                             std::string_view name) {
  for (const std::string& entry : entries) {
    // The entry must be longer than the name for "=" to follow it; "A=" gives an empty string, not
    // nullopt.
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      return entry.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace migra::common
