/*
 * Puts libvterm between a program on a pseudo-terminal and the test. PtyProcess::take hands each
 * piece of output to EmulatedScreen::feed, which updates the emulator and returns the answers it
 * produced; take writes those back as the program's input. libvterm reports answers and property
 * changes through the Emulator callbacks, which store them in the EmulatedScreen, while cells and
 * the cursor are read from the emulator on request.
 */
#include "tests/support/pty_process.h"

#include "platform/common/cp437.h"

#include <vterm.h>

#include <stdexcept>

namespace migra::testing {

namespace {

int colour_of(const VTermColor& c, bool foreground) {
  // A default colour also carries an index or RGB value, so this test comes first; otherwise a
  // default would be reported as an ordinary colour.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return kRgbColour;
}

}  // namespace

struct EmulatedScreen::Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;

  static void on_output(const char* bytes, size_t n, void* user) {
    static_cast<EmulatedScreen*>(user)->replies_.append(bytes, n);
  }

  // The cursor flag follows each change, but the alternate screen flag is only ever set, so it
  // still holds after the program has switched back.
  static int on_property(VTermProp prop, VTermValue* value, void* user) {
    EmulatedScreen& self = *static_cast<EmulatedScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self.cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self.alternate_screen_used_ = true;
    return 1;
  }
};

EmulatedScreen::EmulatedScreen(int columns, int rows)
    : columns_(columns), rows_(rows), emulator_(std::make_unique<Emulator>()) {
  // Static because libvterm keeps the pointer and does not copy the table. It keeps `this` as
  // well, so the object must stay at its address.
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, &Emulator::on_property, nullptr, nullptr, nullptr, nullptr,
  };
  emulator_->vt = vterm_new(rows, columns);
  if (!emulator_->vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(emulator_->vt, 1);
  vterm_output_set_callback(emulator_->vt, &Emulator::on_output, this);
  emulator_->screen = vterm_obtain_screen(emulator_->vt);
  vterm_screen_set_callbacks(emulator_->screen, &callbacks, this);
  // Without this libvterm refuses the switch to the alternate screen, and on_property would not
  // hear of it.
  vterm_screen_enable_altscreen(emulator_->screen, 1);
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
  vterm_screen_enable_reflow(emulator_->screen, true);
#endif
  vterm_screen_reset(emulator_->screen, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(emulator_->vt); }

void EmulatedScreen::resize(int columns, int rows) {
  vterm_set_size(emulator_->vt, rows, columns);
  // cell and row_text take their bounds from these, so they must match the emulator's size.
  columns_ = columns;
  rows_ = rows;
}

bool EmulatedScreen::reflows() {
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 3
  return true;
#else
  return false;
#endif
}

std::string EmulatedScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(emulator_->vt, bytes.data(), bytes.size());
  std::string out;
  out.swap(replies_);
  return out;
}

ScreenCell EmulatedScreen::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("cell outside the screen");
  }
  VTermScreenCell c{};
  vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &c);
  // Only the first code point of a cell is kept; combining marks after it are dropped.
  ScreenCell out;
  // The cell to the right of a double-width character holds no character.
  out.ch = c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1)
               ? U' '
               : static_cast<char32_t>(c.chars[0]);
  out.fg = colour_of(c.fg, true);
  out.bg = colour_of(c.bg, false);
  out.bold = c.attrs.bold;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  return out;
}

// Gives one character per column, but not one byte: 80 columns of U+2500 make 240 bytes.
std::string EmulatedScreen::row_text(int row) const {
  std::string out;
  for (int column = 1; column <= columns_; ++column) common::append_utf8(out, cell(row, column).ch);
  return out;
}

Position EmulatedScreen::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &pos);
  return Position{pos.row + 1, pos.col + 1};
}

PtyProcess::PtyProcess(const ProcessSpec& spec)
    : ChildSession(std::pair<int, int>(spec.columns, spec.rows), kWait),
      screen_(spec.columns, spec.rows) {
  // Order matters: the earlier screen is drawn and then cleared from output_, so that output_
  // holds only what comes later, and the keys are typed before the program starts, so they are
  // already waiting for it.
  take(spec.screen_before);
  output_.clear();
  type(spec.typed_ahead);
  start(spec);
}

void PtyProcess::take(std::string_view bytes) {
  output_.append(bytes);
  const std::string replies = screen_.feed(bytes);
  if (!replies.empty()) write_input(replies);
}

void PtyProcess::resize(int columns, int rows) {
  // The emulator changes first, so that what the program redraws on SIGWINCH meets a screen of the
  // new size.
  screen_.resize(columns, rows);
  terminal()->resize(columns, rows);
}

bool PtyProcess::wait_for(const std::function<bool(const EmulatedScreen&)>& done,
                          std::chrono::milliseconds limit) {
  return wait_until([&] { return done(screen_); }, limit);
}

}  // namespace migra::testing
