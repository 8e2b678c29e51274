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

// Character codes of the keys that have names.
inline constexpr uint8_t kCtrlC = 3;
inline constexpr uint8_t kBackspace = 8;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kEnter = 13;
inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kDel = 127;  // Ctrl-Backspace on the PC; Backspace on most terminals

// Ctrl-Break, as the BIOS gives it: code 0 and scan code 0.
inline constexpr Key kCtrlBreak{0, 0};

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The next key if one is waiting. Never waits for a key to be typed.
  virtual std::optional<Key> poll() = 0;
  // Waits until a key may have come: input to read, a sequence whose time is
  // up, a change of the window's size, or a signal. For a program that has nothing to do until a
  // key comes, so that its poll loop sleeps instead of spinning.
  virtual void idle() {}
  // Waits for the next key.
  virtual Key wait() = 0;
  // Waits for the next key, or until the size of the window the screen is
  // shown in changes (then none), so that the console can draw it anew.
  virtual std::optional<Key> wait_unless_resized() { return wait(); }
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
