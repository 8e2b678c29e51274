// The keyboard as the console reaches it: PC key codes.
#pragma once

#include <cstdint>
#include <optional>

namespace migra {

// One key press: a character code, or code 0 with a scan code for a key that
// has no character (function keys, cursor keys, Alt combinations).
struct Key {
  uint8_t code = 0;
  uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The next key if one is waiting. Never waits for a key to be typed; when
  // the previous poll was also empty it may sleep a few milliseconds until
  // input becomes readable, so that a poll loop costs no CPU time.
  virtual std::optional<Key> poll() = 0;
  // Waits for the next key.
  virtual Key wait() = 0;
  // Discards every key typed ahead.
  virtual void discard_pending() = 0;
  // Gives the keyboard to another program for a while (its normal modes).
  virtual void step_aside() {}
  // Takes it back; keys typed since are kept in order.
  virtual void take_back() {}
  // Puts the keyboard's terminal modes back. Safe to call more than once.
  virtual void restore() = 0;
};

}  // namespace migra
