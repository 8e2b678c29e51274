// NO_COLOR (no-color.org): when it is set and not empty, no colours are set.
#pragma once

#include <cstdlib>

namespace migra::common {

// Whether a value of NO_COLOR asks for no colours: set and not empty.
inline bool no_color_asked(const char* value) { return value != nullptr && value[0] != '\0'; }
// Whether the process's environment asks for no colours.
inline bool no_color_asked() { return no_color_asked(std::getenv("NO_COLOR")); }

}  // namespace migra::common
