// Turns the bytes a terminal sends for key presses into PC key codes.
// A pure state machine: it is given each byte with the time it arrived and is
// told when time passes; it does no input and reads no clock of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/keyboard.h"

namespace migra::terminal {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The terminals whose key sequences are known. They share most sequences and
// differ in a few function keys (Shift-F1..F10 above all).
enum class TerminalFamily { kXterm, kScreen, kLinuxConsole, kRxvt };

// The family a TERM value names; xterm for anything unknown.
TerminalFamily family_from_term(std::string_view term);

// The key given for a typed character that the PC character set lacks.
inline constexpr uint8_t kUnmappableCharacter = '?';

class KeyDecoder {
 public:
  // How long a lone Escape waits for the rest of a sequence.
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  explicit KeyDecoder(TerminalFamily family = TerminalFamily::kXterm,
                      std::chrono::milliseconds escape_timeout = kEscapeTimeout);

  // One byte from the terminal, arrived at `now`.
  void feed(uint8_t byte, Time now);
  void feed(std::string_view bytes, Time now);
  // Resolves input left pending (a lone Escape, a cut-off character) whose
  // timeout has passed by `now`.
  void on_time(Time now);
  // The oldest decoded key.
  std::optional<Key> next();
  bool has_key() const { return !keys_.empty(); }
  // When on_time will resolve what is pending; empty when nothing waits on
  // time (the state is clear, or a sequence waits for its final byte).
  std::optional<Time> deadline() const;
  // The next cursor position report (ESC [ row ; column R) is a late answer to
  // a query, not a key: it is swallowed.
  void expect_cursor_report() { expect_cursor_report_ = true; }
  // Whether such a report is still expected (false once it has come).
  bool expecting_cursor_report() const { return expect_cursor_report_; }
  // Drops every decoded key and any partial sequence.
  void reset();

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kLinuxFn, kUtf8 };

  // One byte, handed to the state's own function: plain bytes, what follows
  // ESC, a CSI (ESC [) or SS3 (ESC O) sequence, the Linux console's function
  // keys (ESC [ [), a UTF-8 character.
  void step(uint8_t byte);
  void ground_byte(uint8_t byte);
  void escape_byte(uint8_t byte);
  void csi_byte(uint8_t byte);
  void ss3_byte(uint8_t byte);
  void linux_fn_byte(uint8_t byte);
  void utf8_byte(uint8_t byte);
  // A byte that cannot continue the sequence in progress.
  void cut_off(uint8_t byte);

  void push(Key key) { keys_.push_back(key); }
  void push_found(const std::optional<Key>& key);
  void push_char(uint8_t code) { keys_.push_back(Key{code, 0}); }
  void push_scan(uint8_t scan) { keys_.push_back(Key{0, scan}); }
  void push_plain(uint8_t byte);
  void push_alt(uint8_t byte);
  // An Escape that came before the sequence's own, as a key of its own.
  void push_meta_escape();
  // What ESC [, ESC O or ESC [ [ with nothing after them stood for.
  void push_lone_introducer();
  void start_utf8(uint8_t byte);
  void push_broken_utf8();
  // A typed character, by its Unicode value.
  void push_typed(char32_t value);
  void finish_csi(uint8_t final_byte);
  void finish_ss3(uint8_t final_byte);
  void resolve_timeout();
  void to_ground();
  bool collect_parameter(uint8_t byte);
  // Nothing yet after ESC [ or ESC O: no parameter, intermediate or overflow.
  bool sequence_is_bare() const;

  TerminalFamily family_;
  std::chrono::milliseconds timeout_;
  std::deque<Key> keys_;
  State state_ = State::kGround;
  Time last_{};
  // An Escape before the sequence's own Escape: Alt for it.
  bool meta_ = false;
  // Parameter bytes of a CSI or SS3 sequence; an over-long or malformed
  // sequence is still consumed up to its final byte, then dropped.
  std::string params_;
  bool overflow_ = false;
  bool intermediate_ = false;
  // A UTF-8 character in progress.
  uint8_t utf8_bytes_[4] = {};
  int utf8_have_ = 0;
  int utf8_need_ = 0;
  char32_t utf8_value_ = 0;
  bool expect_cursor_report_ = false;
};

}  // namespace migra::terminal
