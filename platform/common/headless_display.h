// A screen for when the process has no console: 80 by 25 cells that behave
// like any screen and show nothing; and the same screen over a console that
// gets line output.
#pragma once

#include <memory>
#include <utility>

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

// The screen of a console that gets line output (it cannot address the
// cursor, or it is too small to draw on): 80 by 25 cells that show nothing,
// whatever the console's size, as with no console. The console's modes are
// still handed to another program and taken back, and put back at the end,
// through its `Session` (step_aside, take_back, restore).
template <typename Session>
class LineOutputDisplay : public HeadlessDisplay {
 public:
  explicit LineOutputDisplay(std::shared_ptr<Session> session) : session_(std::move(session)) {}
  void step_aside() override { session_->step_aside(); }
  ScreenAfterChild take_back() override {
    session_->take_back();
    return {};
  }
  void restore() override { session_->restore(); }

 private:
  std::shared_ptr<Session> session_;
};

}  // namespace migra::common
