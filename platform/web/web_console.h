// The page's console: the 80 by 25 screen shown as text in the page, in the
// screen's colours, and the page's key events as PC keys. A key wait gives
// the page its turn (Asyncify) until a key comes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/display.h"
#include "runtime/keyboard.h"

namespace migra::web {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

class WebDisplay : public Display {
 public:
  WebDisplay();

  int columns() const override { return kColumns; }
  int rows() const override { return kRows; }
  Position start_position() override { return cursor_; }
  void write_run(int row, int column, const uint8_t* chars, size_t n, uint8_t attribute) override;
  void scroll_text_area() override;
  void clear() override;
  void move_cursor(Position p) override;
  void bell() override {}
  void flush() override;
  ScreenAfterChild take_back() override;
  void direct_output_follows() override { teletype_ = true; }
  void restore() override;

  // Text that goes to the screen as the system's own output (another
  // program's, a report past the console): CR, LF, BS and BEL act, every
  // other code is a glyph; the last column wraps and the bottom row scrolls
  // the whole screen.
  void teletype(std::string_view text);

 private:
  Cell& cell(int row, int column) {
    return cells_[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
  }
  void scroll_whole_screen();

  std::array<Cell, static_cast<size_t>(kColumns* kRows)> cells_;
  Position cursor_;
  bool teletype_ = false;
};

// The key a page's key event stands for on the PC keyboard: `name` is the
// event's key value (a character, or a name such as "ArrowUp" or "F1") as
// UTF-8, `modifiers` the pc_keys modifier bits. nullopt for a key that types
// nothing on the PC (a modifier alone, a character the PC lacks).
std::optional<Key> pc_key_of_event(std::string_view name, unsigned modifiers);

class WebKeyboard : public Keyboard {
 public:
  std::optional<Key> poll() override;
  void idle() override;
  Key wait() override;
  void discard_pending() override;
  void restore() override {}
};

}  // namespace migra::web
