#include "platform/posix/terminal/key_decoder.h"

#include <vector>

#include "platform/common/cp437.h"
#include "platform/common/pc_keys.h"
#include "platform/common/utf8.h"

namespace migra::terminal {

namespace {

using common::kBackspace;
using common::kDel;
using common::kEsc;
namespace scan = common::scan;

constexpr size_t kMaxParameterBytes = 16;

// Modifier bits as the xterm modifier parameter (value - 1) carries them.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;
constexpr unsigned kMeta = 8;
static_assert(kShift == common::kShiftModifier && kAlt == common::kAltModifier &&
              kCtrl == common::kCtrlModifier);

enum class Shape : uint8_t { kCsi, kSs3, kTilde, kLinuxFn };

constexpr uint8_t kX = 1, kS = 2, kL = 4, kR = 8, kAll = kX | kS | kL | kR;

uint8_t family_bit(TerminalFamily f) {
  switch (f) {
    case TerminalFamily::kXterm:
      return kX;
    case TerminalFamily::kScreen:
      return kS;
    case TerminalFamily::kLinuxConsole:
      return kL;
    case TerminalFamily::kRxvt:
      return kR;
  }
  return kX;
}

struct Entry {
  Shape shape;
  uint8_t id;                     // final byte, or the number before ~
  uint8_t families;               // where the sequence means this key
  std::optional<scan::Code> key;  // none: the sequence gives a character
  unsigned mods;                  // modifiers the sequence itself stands for
  uint8_t ch;                     // the character, when there is no key
};

// The key sequences of xterm, tmux/screen, the Linux console and rxvt.
// CSI letters and ~ numbers also take an xterm modifier parameter
// (ESC [ 1 ; m X, ESC [ n ; m ~); rxvt ends ~ sequences with $ for Shift,
// ^ for Ctrl and @ for both.
constexpr Entry kTable[] = {
    // Cursor keys, normal (CSI) and application (SS3) mode.
    {Shape::kCsi, 'A', kAll, scan::kUp, 0, 0},
    {Shape::kCsi, 'B', kAll, scan::kDown, 0, 0},
    {Shape::kCsi, 'C', kAll, scan::kRight, 0, 0},
    {Shape::kCsi, 'D', kAll, scan::kLeft, 0, 0},
    {Shape::kCsi, 'H', kAll, scan::kHome, 0, 0},
    {Shape::kCsi, 'F', kAll, scan::kEnd, 0, 0},
    {Shape::kCsi, 'E', kAll, scan::kCenter, 0, 0},
    {Shape::kCsi, 'G', kAll, scan::kCenter, 0, 0},
    {Shape::kCsi, 'Z', kAll, scan::kShiftTab, 0, 0},
    {Shape::kSs3, 'A', kAll, scan::kUp, 0, 0},
    {Shape::kSs3, 'B', kAll, scan::kDown, 0, 0},
    {Shape::kSs3, 'C', kAll, scan::kRight, 0, 0},
    {Shape::kSs3, 'D', kAll, scan::kLeft, 0, 0},
    {Shape::kSs3, 'H', kAll, scan::kHome, 0, 0},
    {Shape::kSs3, 'F', kAll, scan::kEnd, 0, 0},
    {Shape::kSs3, 'E', kAll, scan::kCenter, 0, 0},
    // rxvt: Shift-arrows as CSI a-d, Ctrl-arrows as SS3 a-d.
    {Shape::kCsi, 'a', kAll, scan::kUp, kShift, 0},
    {Shape::kCsi, 'b', kAll, scan::kDown, kShift, 0},
    {Shape::kCsi, 'c', kAll, scan::kRight, kShift, 0},
    {Shape::kCsi, 'd', kAll, scan::kLeft, kShift, 0},
    {Shape::kSs3, 'a', kAll, scan::kUp, kCtrl, 0},
    {Shape::kSs3, 'b', kAll, scan::kDown, kCtrl, 0},
    {Shape::kSs3, 'c', kAll, scan::kRight, kCtrl, 0},
    {Shape::kSs3, 'd', kAll, scan::kLeft, kCtrl, 0},
    // F1-F4: SS3 P-S (xterm, tmux/screen), CSI P-S with a modifier (xterm),
    // CSI [ A-E for F1-F5 (Linux console), CSI 11-15 ~ (rxvt, old xterm).
    {Shape::kSs3, 'P', kAll, scan::kF1, 0, 0},
    {Shape::kSs3, 'Q', kAll, scan::kF2, 0, 0},
    {Shape::kSs3, 'R', kAll, scan::kF3, 0, 0},
    {Shape::kSs3, 'S', kAll, scan::kF4, 0, 0},
    {Shape::kCsi, 'P', kAll, scan::kF1, 0, 0},
    {Shape::kCsi, 'Q', kAll, scan::kF2, 0, 0},
    {Shape::kCsi, 'R', kAll, scan::kF3, 0, 0},
    {Shape::kCsi, 'S', kAll, scan::kF4, 0, 0},
    {Shape::kLinuxFn, 'A', kAll, scan::kF1, 0, 0},
    {Shape::kLinuxFn, 'B', kAll, scan::kF2, 0, 0},
    {Shape::kLinuxFn, 'C', kAll, scan::kF3, 0, 0},
    {Shape::kLinuxFn, 'D', kAll, scan::kF4, 0, 0},
    {Shape::kLinuxFn, 'E', kAll, scan::kF5, 0, 0},
    // The editing block and the function keys as ~ numbers.
    {Shape::kTilde, 1, kAll, scan::kHome, 0, 0},
    {Shape::kTilde, 2, kAll, scan::kInsert, 0, 0},
    {Shape::kTilde, 3, kAll, scan::kDelete, 0, 0},
    {Shape::kTilde, 4, kAll, scan::kEnd, 0, 0},
    {Shape::kTilde, 5, kAll, scan::kPgUp, 0, 0},
    {Shape::kTilde, 6, kAll, scan::kPgDn, 0, 0},
    {Shape::kTilde, 7, kAll, scan::kHome, 0, 0},
    {Shape::kTilde, 8, kAll, scan::kEnd, 0, 0},
    {Shape::kTilde, 11, kAll, scan::kF1, 0, 0},
    {Shape::kTilde, 12, kAll, scan::kF2, 0, 0},
    {Shape::kTilde, 13, kAll, scan::kF3, 0, 0},
    {Shape::kTilde, 14, kAll, scan::kF4, 0, 0},
    {Shape::kTilde, 15, kAll, scan::kF5, 0, 0},
    {Shape::kTilde, 17, kAll, scan::kF6, 0, 0},
    {Shape::kTilde, 18, kAll, scan::kF7, 0, 0},
    {Shape::kTilde, 19, kAll, scan::kF8, 0, 0},
    {Shape::kTilde, 20, kAll, scan::kF9, 0, 0},
    {Shape::kTilde, 21, kAll, scan::kF10, 0, 0},
    {Shape::kTilde, 23, kAll, scan::kF11, 0, 0},
    {Shape::kTilde, 24, kAll, scan::kF12, 0, 0},
    // F13-F20: Shift-F1..F8 on the Linux console (and xterm's VT220 keys);
    // rxvt numbers its shifted keys from F3 (its Shift-F1/F2 are F11/F12).
    {Shape::kTilde, 25, kX | kS | kL, scan::kF1, kShift, 0},
    {Shape::kTilde, 26, kX | kS | kL, scan::kF2, kShift, 0},
    {Shape::kTilde, 28, kX | kS | kL, scan::kF3, kShift, 0},
    {Shape::kTilde, 29, kX | kS | kL, scan::kF4, kShift, 0},
    {Shape::kTilde, 31, kX | kS | kL, scan::kF5, kShift, 0},
    {Shape::kTilde, 32, kX | kS | kL, scan::kF6, kShift, 0},
    {Shape::kTilde, 33, kX | kS | kL, scan::kF7, kShift, 0},
    {Shape::kTilde, 34, kX | kS | kL, scan::kF8, kShift, 0},
    {Shape::kTilde, 25, kR, scan::kF3, kShift, 0},
    {Shape::kTilde, 26, kR, scan::kF4, kShift, 0},
    {Shape::kTilde, 28, kR, scan::kF5, kShift, 0},
    {Shape::kTilde, 29, kR, scan::kF6, kShift, 0},
    {Shape::kTilde, 31, kR, scan::kF7, kShift, 0},
    {Shape::kTilde, 32, kR, scan::kF8, kShift, 0},
    {Shape::kTilde, 33, kR, scan::kF9, kShift, 0},
    {Shape::kTilde, 34, kR, scan::kF10, kShift, 0},
    // The keypad in application mode gives its characters.
    {Shape::kSs3, 'M', kAll, std::nullopt, 0, common::kEnter},
    {Shape::kSs3, 'X', kAll, std::nullopt, 0, '='},
    {Shape::kSs3, 'j', kAll, std::nullopt, 0, '*'},
    {Shape::kSs3, 'k', kAll, std::nullopt, 0, '+'},
    {Shape::kSs3, 'l', kAll, std::nullopt, 0, ','},
    {Shape::kSs3, 'm', kAll, std::nullopt, 0, '-'},
    {Shape::kSs3, 'n', kAll, std::nullopt, 0, '.'},
    {Shape::kSs3, 'o', kAll, std::nullopt, 0, '/'},
    {Shape::kSs3, 'p', kAll, std::nullopt, 0, '0'},
    {Shape::kSs3, 'q', kAll, std::nullopt, 0, '1'},
    {Shape::kSs3, 'r', kAll, std::nullopt, 0, '2'},
    {Shape::kSs3, 's', kAll, std::nullopt, 0, '3'},
    {Shape::kSs3, 't', kAll, std::nullopt, 0, '4'},
    {Shape::kSs3, 'u', kAll, std::nullopt, 0, '5'},
    {Shape::kSs3, 'v', kAll, std::nullopt, 0, '6'},
    {Shape::kSs3, 'w', kAll, std::nullopt, 0, '7'},
    {Shape::kSs3, 'x', kAll, std::nullopt, 0, '8'},
    {Shape::kSs3, 'y', kAll, std::nullopt, 0, '9'},
};

const Entry* find(Shape shape, int id, TerminalFamily family) {
  const uint8_t bit = family_bit(family);
  for (const Entry& e : kTable) {
    if (e.shape == shape && e.id == id && (e.families & bit)) return &e;
  }
  return nullptr;
}

std::optional<Key> entry_key(const Entry* e, unsigned mods) {
  if (!e) return std::nullopt;
  if (!e->key) return Key{e->ch, 0};
  // Meta counts as Alt.
  const unsigned all = mods | e->mods;
  return common::pc_key(*e->key, (all & kMeta) ? (all | kAlt) & ~kMeta : all);
}

// Parses "n;m" parameters: each field decimal or empty (-1). False for
// anything else (sub-parameters, private markers).
bool parse_params(const std::string& text, std::vector<int>& out) {
  out.clear();
  int value = -1;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (ch - '0');
      if (value > 9999) return false;
    } else if (ch == ';') {
      out.push_back(value);
      value = -1;
    } else {
      return false;
    }
  }
  if (!text.empty()) out.push_back(value);
  return true;
}

// Byte classes of ECMA-48 control sequences.
bool is_parameter(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// The modifier bits of an xterm modifier parameter (absent or 1: none).
std::optional<unsigned> modifier_bits(int param) {
  if (param < 0 || param == 1) return 0u;
  if (param < 1 || param > 16) return std::nullopt;
  return static_cast<unsigned>(param - 1);
}

// ESC [ n ~, or ESC [ n ; m ~ with a modifier; rxvt's $, ^ and @ in place
// of ~ add Shift, Ctrl or both.
std::optional<Key> tilde_key(uint8_t final_byte, const std::vector<int>& p, unsigned alt,
                             TerminalFamily family) {
  if (p.empty() || p.size() > 2 || p[0] < 0) return std::nullopt;
  std::optional<unsigned> mods = modifier_bits(p.size() == 2 ? p[1] : -1);
  if (!mods) return std::nullopt;
  if (final_byte == '$') *mods |= kShift;
  if (final_byte == '^') *mods |= kCtrl;
  if (final_byte == '@') *mods |= kShift | kCtrl;
  return entry_key(find(Shape::kTilde, p[0], family), *mods | alt);
}

}  // namespace

TerminalFamily family_from_term(std::string_view term) {
  auto has = [&](std::string_view part) { return term.find(part) != std::string_view::npos; };
  if (term == "linux" || term.starts_with("linux-")) return TerminalFamily::kLinuxConsole;
  if (has("rxvt")) return TerminalFamily::kRxvt;
  if (term.starts_with("screen") || term.starts_with("tmux")) return TerminalFamily::kScreen;
  return TerminalFamily::kXterm;
}

KeyDecoder::KeyDecoder(TerminalFamily family, std::chrono::milliseconds escape_timeout)
    : family_(family), timeout_(escape_timeout) {}

void KeyDecoder::reset() {
  keys_.clear();
  to_ground();
}

void KeyDecoder::to_ground() {
  state_ = State::kGround;
  meta_ = false;
  params_.clear();
  overflow_ = false;
  intermediate_ = false;
  utf8_have_ = 0;
  utf8_need_ = 0;
}

std::optional<Key> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<Time> KeyDecoder::deadline() const {
  switch (state_) {
    case State::kGround:
      return std::nullopt;
    case State::kCsi:
    case State::kSs3:
      // Once a parameter has come this is a sequence, and it waits for its
      // final byte however long that takes.
      if (!sequence_is_bare()) return std::nullopt;
      return last_ + timeout_;
    case State::kEscape:
    case State::kLinuxFn:
    case State::kUtf8:
      return last_ + timeout_;
  }
  return std::nullopt;
}

void KeyDecoder::on_time(Time now) {
  const std::optional<Time> due = deadline();
  if (due && now >= *due) resolve_timeout();
}

void KeyDecoder::resolve_timeout() {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEscape:
      push_char(kEsc);
      push_meta_escape();
      break;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFn:
      push_lone_introducer();
      break;
    case State::kUtf8:
      push_broken_utf8();
      break;
  }
  to_ground();
}

void KeyDecoder::feed(uint8_t byte, Time now) {
  on_time(now);
  last_ = now;
  step(byte);
}

void KeyDecoder::feed(std::string_view bytes, Time now) {
  for (char ch : bytes) feed(static_cast<uint8_t>(ch), now);
}

void KeyDecoder::push_found(const std::optional<Key>& key) {
  if (key) push(*key);
}

void KeyDecoder::push_plain(uint8_t byte) {
  if (byte == 0) {
    push_scan(scan::kCtrl2);  // Ctrl-@ / Ctrl-Space: the PC's Ctrl-2
  } else if (byte == kDel || byte == kBackspace) {
    push_char(kBackspace);
  } else {
    push_char(byte);
  }
}

void KeyDecoder::push_alt(uint8_t byte) {
  if (std::optional<Key> key = common::alt_key(byte)) return push(*key);
  push_plain(byte);  // no Alt form on the PC
}

void KeyDecoder::push_meta_escape() {
  if (meta_) push_char(kEsc);
}

// ESC [, ESC O or ESC [ [ with nothing after them: Alt-[, Alt-O, or Alt-[
// and [.
void KeyDecoder::push_lone_introducer() {
  push_meta_escape();
  if (state_ == State::kSs3) {
    push_scan(scan::kAltO);
  } else {
    push_scan(scan::kAltLeftBracket);
    if (state_ == State::kLinuxFn) push_char('[');
  }
}

void KeyDecoder::start_utf8(uint8_t byte) {
  const common::Utf8Lead lead = common::utf8_lead(byte);
  utf8_bytes_[0] = byte;
  utf8_have_ = 1;
  if (lead.length < 2) {
    // Not a UTF-8 lead byte: a terminal sending 8-bit text.
    push_broken_utf8();
    utf8_have_ = 0;
    return;
  }
  state_ = State::kUtf8;
  utf8_need_ = static_cast<int>(lead.length);
  utf8_value_ = lead.bits;
}

void KeyDecoder::utf8_byte(uint8_t byte) {
  const common::Utf8Lead lead = common::utf8_lead(utf8_bytes_[0]);
  if (!common::utf8_follows(lead, static_cast<size_t>(utf8_have_), byte)) {
    push_broken_utf8();
    to_ground();
    step(byte);
    return;
  }
  utf8_bytes_[utf8_have_++] = byte;
  utf8_value_ = common::utf8_add(utf8_value_, byte);
  if (utf8_have_ < utf8_need_) return;
  push_typed(utf8_value_);
  to_ground();
}

// A typed character: its code page 437 form. One that code page 437 lacks,
// from U+00A0 to U+00FF, is what a terminal sends for Alt with a key when it
// sets the key's eighth bit (xterm's default, eightBitInput): Alt with that
// key, where the PC has that Alt key (U+00F8 is Alt-X). Those that code
// page 437 has stay characters (U+00E4 is ä, not Alt-D).
void KeyDecoder::push_typed(char32_t value) {
  if (const std::optional<uint8_t> code = common::unicode_to_cp437(value)) {
    return push_char(*code);
  }
  if (value >= 0xA0 && value <= 0xFF) {
    if (const std::optional<Key> key = common::alt_key(static_cast<uint8_t>(value - 0x80))) {
      return push(*key);
    }
  }
  push_char(kUnmappableCharacter);
}

// Input that is not valid UTF-8 gives one key: a single byte is read as a
// Latin-1 character, a cut-off sequence as an unmappable one.
void KeyDecoder::push_broken_utf8() {
  if (utf8_have_ == 1) {
    push_typed(utf8_bytes_[0]);
  } else {
    push_char(kUnmappableCharacter);
  }
}

bool KeyDecoder::collect_parameter(uint8_t byte) {
  if (!is_parameter(byte)) return false;
  if (params_.size() < kMaxParameterBytes) {
    params_ += static_cast<char>(byte);
  } else {
    overflow_ = true;
  }
  return true;
}

bool KeyDecoder::sequence_is_bare() const {
  return params_.empty() && !intermediate_ && !overflow_;
}

void KeyDecoder::step(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      return ground_byte(byte);
    case State::kEscape:
      return escape_byte(byte);
    case State::kCsi:
      return csi_byte(byte);
    case State::kSs3:
      return ss3_byte(byte);
    case State::kLinuxFn:
      return linux_fn_byte(byte);
    case State::kUtf8:
      return utf8_byte(byte);
  }
}

void KeyDecoder::ground_byte(uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
  } else if (byte >= 0x80) {
    start_utf8(byte);
  } else {
    push_plain(byte);
  }
}

void KeyDecoder::escape_byte(uint8_t byte) {
  if (byte == '[') {
    state_ = State::kCsi;
    return;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    return;
  }
  // ESC ESC may lead an Alt sequence (rxvt); a third one means the first was
  // a key of its own.
  push_meta_escape();
  if (byte == kEsc) {
    meta_ = true;
    return;
  }
  to_ground();
  if (byte >= 0x80) {
    start_utf8(byte);  // Alt with a character: the character
  } else {
    push_alt(byte);
  }
}

void KeyDecoder::csi_byte(uint8_t byte) {
  if (byte == '[' && sequence_is_bare()) {
    state_ = State::kLinuxFn;
    return;
  }
  if (collect_parameter(byte)) return;
  if (byte == '$' || is_final(byte)) return finish_csi(byte);  // $: rxvt's Shift suffix
  if (is_intermediate(byte)) {
    intermediate_ = true;
    return;
  }
  cut_off(byte);
}

void KeyDecoder::ss3_byte(uint8_t byte) {
  if (collect_parameter(byte)) return;
  if (is_final(byte)) {
    finish_ss3(byte);
  } else {
    cut_off(byte);
  }
}

void KeyDecoder::linux_fn_byte(uint8_t byte) {
  if (!is_final(byte)) return cut_off(byte);
  push_found(entry_key(find(Shape::kLinuxFn, byte, family_), meta_ ? kAlt : 0));
  to_ground();
}

// A sequence cut off by a byte that cannot continue it. ESC [ or ESC O with
// nothing after it was Alt-[ or Alt-O; a longer one is dropped whole. The
// byte then counts on its own.
void KeyDecoder::cut_off(uint8_t byte) {
  if (sequence_is_bare()) push_lone_introducer();
  to_ground();
  step(byte);
}

void KeyDecoder::finish_csi(uint8_t final_byte) {
  const unsigned alt = meta_ ? kAlt : 0;
  std::vector<int> p;
  const bool ok = !overflow_ && !intermediate_ && parse_params(params_, p);
  to_ground();
  if (!ok) return;

  if (final_byte == 'R' && expect_cursor_report_ && p.size() == 2) {
    expect_cursor_report_ = false;
    return;
  }
  if (final_byte == '~' || final_byte == '$' || final_byte == '^' || final_byte == '@') {
    return push_found(tilde_key(final_byte, p, alt, family_));
  }

  // A letter: ESC [ X, or ESC [ 1 ; m X with a modifier.
  if (p.size() > 2) return;
  if (!p.empty() && p[0] > 1) return;
  std::optional<unsigned> mods = modifier_bits(p.size() == 2 ? p[1] : -1);
  if (!mods) return;
  push_found(entry_key(find(Shape::kCsi, final_byte, family_), *mods | alt));
}

void KeyDecoder::finish_ss3(uint8_t final_byte) {
  const unsigned alt = meta_ ? kAlt : 0;
  std::vector<int> p;
  const bool ok = !overflow_ && parse_params(params_, p);
  to_ground();
  if (!ok || p.size() > 2) return;
  // Old xterms send the modifier alone (ESC O 5 P) or as ESC O 1 ; 5 P.
  std::optional<unsigned> mods = modifier_bits(p.empty() ? -1 : p.back());
  if (!mods) return;
  push_found(entry_key(find(Shape::kSs3, final_byte, family_), *mods | alt));
}

}  // namespace migra::terminal
