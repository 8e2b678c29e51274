// Looking up a host setting in the environment entries "NAME=value".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace migra::common {

// The value of the first entry that begins with `name` and "=", matched byte
// for byte; nullopt when there is none.
std::optional<std::string> environment_value(const std::vector<std::string>& entries,
                                             std::string_view name);

}  // namespace migra::common
