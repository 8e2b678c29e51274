#include "platform/common/screen_size.h"

namespace migra::common {

std::string too_small_line(std::string_view screen, ScreenSize size) {
  // Short enough for one row of an 80-column screen at the usual sizes.
  return "migra: the " + std::string(screen) + " is " + std::to_string(size.columns) + "x" +
         std::to_string(size.rows) + ", too small for the screen, so text comes as lines.\n";
}

}  // namespace migra::common
