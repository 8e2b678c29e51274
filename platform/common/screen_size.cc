#include "platform/common/screen_size.h"

namespace migra::common {

std::string screen_too_small_message(std::string_view screen, int columns, int rows) {
  return "migra: the " + std::string(screen) + " is " + std::to_string(columns) + "x" +
         std::to_string(rows) + "; MIGRA needs at least " + std::to_string(kMinimumColumns) +
         " columns and " + std::to_string(kMinimumRows) +
         " rows. Enlarge the window and start MIGRA again.";
}

}  // namespace migra::common
