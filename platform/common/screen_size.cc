/*
 * Picks the longest of two wordings that fits the width, and breaks the short one into rows if
 * needed.
 */
#include "platform/common/screen_size.h"

#include <algorithm>

namespace migra::common {

std::string too_small_line(std::string_view screen, ScreenSize size) {
  const std::string measure = std::to_string(size.columns) + "x" + std::to_string(size.rows);
  std::string line = "migra: the " + std::string(screen) + " is " + measure +
                     ", too small for the screen, so text comes as lines.";
  const size_t width = static_cast<size_t>(std::max(size.columns, 1));
  if (line.size() > width) line = "migra: too small (" + measure + "): text as lines";
  // Where even that does not fit, each row ends at its last blank.
  size_t row_start = 0;
  while (line.size() - row_start > width) {
    // A row may be exactly `width` long, since the blank after it becomes the newline: at 20x10,
    // 39 characters break at 16 and 33.
    const size_t blank = line.rfind(' ', row_start + width);
    if (blank == std::string::npos || blank <= row_start) break;
    line[blank] = '\n';
    row_start = blank + 1;
  }
  return line + "\n";
}

}  // namespace migra::common
