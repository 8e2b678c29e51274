#include "platform/web/web_console.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "platform/common/cp437.h"
#include "platform/common/pc_keys.h"

namespace {

// The page's side (platform/web/page.html): it draws the screen from the
// cells, keeps the key events typed, and wakes the key wait when one comes.

// clang-format off
EM_JS(void, migra_page_show, (const uint8_t* cells, int cursor_row, int cursor_column), {
  Module.showScreen(HEAPU8.subarray(cells, cells + 80 * 25 * 2), cursor_row, cursor_column);
});

// The next key event, its key value written to `name` as UTF-8: its
// modifier bits, or -1 when none waits.
EM_JS(int, migra_page_take_key, (char* name, int size), {
  const event = Module.takeKey();
  if (!event) return -1;
  stringToUTF8(event.key, name, size);
  return event.modifiers;
});

EM_JS(void, migra_page_discard_keys, (), { Module.discardKeys(); });

// Gives the page its turn until a key event waits.
EM_ASYNC_JS(void, migra_page_key_wait, (), { await Module.keyWaiting(); });
// clang-format on

}  // namespace

namespace migra::web {

namespace {

using common::scan::Code;
namespace scan = common::scan;

// The keys without a character, by their key value.
struct NamedKey {
  std::string_view name;
  Code code;
};
// clang-format off
constexpr NamedKey kNamedKeys[] = {
    {"F1", scan::kF1},   {"F2", scan::kF2},   {"F3", scan::kF3},   {"F4", scan::kF4},
    {"F5", scan::kF5},   {"F6", scan::kF6},   {"F7", scan::kF7},   {"F8", scan::kF8},
    {"F9", scan::kF9},   {"F10", scan::kF10}, {"F11", scan::kF11}, {"F12", scan::kF12},
    {"Home", scan::kHome},        {"ArrowUp", scan::kUp},      {"PageUp", scan::kPgUp},
    {"ArrowLeft", scan::kLeft},   {"Clear", scan::kCenter},    {"ArrowRight", scan::kRight},
    {"End", scan::kEnd},          {"ArrowDown", scan::kDown},  {"PageDown", scan::kPgDn},
    {"Insert", scan::kInsert},    {"Delete", scan::kDelete},
};
// clang-format on

// The one Unicode character of a UTF-8 text, if it is one.
std::optional<char32_t> single_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(text[0]);
  size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0x80) {
    return std::nullopt;
  }
  if (text.size() != length) return std::nullopt;
  for (size_t i = 1; i < length; ++i) {
    const auto follow = static_cast<uint8_t>(text[i]);
    if ((follow & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (follow & 0x3F);
  }
  return value;
}

}  // namespace

std::optional<Key> pc_key_of_event(std::string_view name, unsigned modifiers) {
  const bool shift = (modifiers & common::kShiftModifier) != 0;
  const bool ctrl = (modifiers & common::kCtrlModifier) != 0;
  const bool alt = (modifiers & common::kAltModifier) != 0;
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return common::pc_key(key.code, modifiers);
  }
  if (name == "Enter") {
    if (alt) return Key{0, scan::kAltEnter};
    return Key{kEnter, 0};
  }
  if (name == "Escape") {
    if (alt) return Key{0, scan::kAltEsc};
    return Key{kEsc, 0};
  }
  if (name == "Backspace") {
    if (alt) return Key{0, scan::kAltBackspace};
    return Key{ctrl ? kDel : kBackspace, 0};
  }
  if (name == "Tab") {
    if (alt) return Key{0, scan::kAltTab};
    if (shift) return Key{0, scan::kShiftTab};
    return Key{kTab, 0};
  }
  // Ctrl-Break: the Pause key with Ctrl, which browsers name "Cancel".
  if (name == "Cancel" || (name == "Pause" && ctrl)) return kCtrlBreak;
  const std::optional<char32_t> character = single_character(name);
  // A modifier alone, a dead key, a key the page cannot name: no PC key.
  if (!character) return std::nullopt;
  const char32_t c = *character;
  if (alt && c < 0x80) {
    if (std::optional<Key> key = common::alt_key(static_cast<uint8_t>(c))) return key;
  }
  if (ctrl && !alt) {
    // Ctrl with a letter gives its control code, Ctrl-2 the PC's NUL key.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      return Key{static_cast<uint8_t>(c & 0x1F), 0};
    }
    if (c == '2' || c == '@') return Key{0, scan::kCtrl2};
    if (c == '[') return Key{kEsc, 0};
    if (c == '\\') return Key{0x1C, 0};
    if (c == ']') return Key{0x1D, 0};
    if (c == '6' || c == '^') return Key{0x1E, 0};
    if (c == '-' || c == '_') return Key{0x1F, 0};
  }
  if (const std::optional<uint8_t> code = common::unicode_to_cp437(c)) return Key{*code, 0};
  // A character the PC lacks is still a key typed: one that is not Y.
  return Key{'?', 0};
}

std::optional<Key> WebKeyboard::poll() {
  for (;;) {
    char name[64] = {};
    const int modifiers = migra_page_take_key(name, static_cast<int>(sizeof name));
    if (modifiers < 0) return std::nullopt;
    if (std::optional<Key> key = pc_key_of_event(name, static_cast<unsigned>(modifiers))) {
      return key;
    }
  }
}

void WebKeyboard::idle() { migra_page_key_wait(); }

Key WebKeyboard::wait() {
  for (;;) {
    if (std::optional<Key> key = poll()) return *key;
    migra_page_key_wait();
  }
}

void WebKeyboard::discard_pending() { migra_page_discard_keys(); }

WebDisplay::WebDisplay() { clear(); }

void WebDisplay::write_run(int row, int column, const uint8_t* chars, size_t n, uint8_t attribute) {
  if (row < 1 || row > kRows || column < 1) return;
  for (size_t i = 0; i < n && column + static_cast<int>(i) <= kColumns; ++i) {
    cell(row, column + static_cast<int>(i)) = Cell{chars[i], attribute};
  }
}

void WebDisplay::scroll_text_area() {
  std::copy(cells_.begin() + kColumns, cells_.begin() + (kRows - 1) * kColumns, cells_.begin());
  std::fill(cells_.begin() + (kRows - 2) * kColumns, cells_.begin() + (kRows - 1) * kColumns,
            Cell{});
}

void WebDisplay::scroll_whole_screen() {
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), Cell{});
}

void WebDisplay::clear() { cells_.fill(Cell{}); }

void WebDisplay::move_cursor(Position p) { cursor_ = p; }

void WebDisplay::flush() {
  uint8_t bytes[kColumns * kRows * 2];
  for (size_t i = 0; i < cells_.size(); ++i) {
    bytes[2 * i] = cells_[i].ch;
    bytes[2 * i + 1] = cells_[i].attr;
  }
  migra_page_show(bytes, cursor_.row, cursor_.column);
}

ScreenAfterChild WebDisplay::take_back() {
  flush();
  return ScreenAfterChild{cursor_, false};
}

void WebDisplay::restore() {
  teletype_ = false;
  flush();
}

void WebDisplay::teletype(std::string_view text) {
  for (const char c : text) {
    const auto code = static_cast<uint8_t>(c);
    if (code == '\r') {
      cursor_.column = 1;
    } else if (code == '\n') {
      if (cursor_.row == kRows) {
        scroll_whole_screen();
      } else {
        ++cursor_.row;
      }
    } else if (code == '\b') {
      if (cursor_.column > 1) --cursor_.column;
    } else if (code != '\a') {
      if (cursor_.column > kColumns) {
        cursor_.column = 1;
        if (cursor_.row == kRows) {
          scroll_whole_screen();
        } else {
          ++cursor_.row;
        }
      }
      cell(cursor_.row, cursor_.column) = Cell{code, kNormalAttribute};
      ++cursor_.column;
    }
  }
  flush();
}

}  // namespace migra::web
