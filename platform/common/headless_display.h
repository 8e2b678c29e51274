// A screen for when the process has no console: 80 by 25 cells that behave
// like any screen and show nothing.
#pragma once

#include "runtime/display.h"

namespace migra::common {

class HeadlessDisplay : public Display {
 public:
  int columns() const override { return 80; }
  int rows() const override { return 25; }
  Position start_position() override { return Position{1, 1}; }
  void write_run(int, int, const uint8_t*, size_t, uint8_t) override {}
  void scroll_text_area() override {}
  void clear() override {}
  void move_cursor(Position) override {}
  void bell() override {}
  void flush() override {}
  void direct_output_follows() override {}
  void restore() override {}
};

}  // namespace migra::common
