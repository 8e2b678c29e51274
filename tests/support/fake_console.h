// Test doubles for the console's host side: a display that records what it is
// told, a keyboard fed from a list, and standard streams held in memory.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "runtime/display.h"
#include "runtime/keyboard.h"
#include "runtime/system.h"

namespace migra::testing {

// Answers each call from values a test sets and leaves counts and copies in public fields for it
// to read afterwards, so nothing here blocks or reaches a real console. The display builds no
// screen image: it keeps runs in call order, and its counters do not tell how different kinds of
// call interleaved. Keys and input bytes are used up from the front as they are asked for. The
// three doubles share no state.
class RecordingDisplay : public Display {
 public:
  RecordingDisplay(int columns = 80, int rows = 25, Position start = {1, 1})
      : columns_(columns), rows_(rows), start_(start) {}

  int columns() const override { return columns_; }
  int rows() const override { return rows_; }
  Position start_position() override { return start_; }
  void write_run(int row, int column, const uint8_t* chars, size_t n, uint8_t) override {
    // Copies the bytes, since the caller's buffer may change later; the length is explicit, so
    // zero bytes are kept. The last argument is not recorded.
    runs.push_back({row, column, std::string(reinterpret_cast<const char*>(chars), n)});
  }
  void scroll_text_area() override { ++scrolls; }
  void clear() override { ++clears; }
  void move_cursor(Position p) override { cursor = p; }
  void bell() override { ++bells; }
  void flush() override { ++flushes; }
  void direct_output_follows() override { ++direct_outputs; }
  void restore() override { ++restores; }
  void step_aside() override { ++steps_aside; }
  // Where "the other program" left the screen, as set.
  ScreenAfterChild take_back() override { return after; }
  // What the window does next, as set; reported once.
  WindowChange take_window_change() override { return std::exchange(window_change, {}); }
  void go_over_to_lines(bool tell) override { told_too_small.push_back(tell); }

  struct Run {
    int row, column;
    std::string chars;
  };
  std::vector<Run> runs;
  int scrolls = 0, clears = 0, bells = 0, flushes = 0, direct_outputs = 0, restores = 0;
  int steps_aside = 0;
  // Only the last position set; write_run does not advance it.
  Position cursor;
  ScreenAfterChild after{};
  WindowChange window_change = WindowChange::kNone;
  std::vector<bool> told_too_small;  // each go_over_to_lines' `tell`

 private:
  int columns_, rows_;
  Position start_;
};

class ScriptedKeyboard : public Keyboard {
 public:
  std::optional<Key> poll() override {
    if (keys.empty()) return std::nullopt;
    Key k = keys.front();
    keys.pop_front();
    return k;
  }
  // Never blocks, even when the script runs out; the made-up Enter counts in `waits` too.
  Key wait() override {
    // With no key left, Enter.
    Key k = keys.empty() ? Key{kEnter, 0} : keys.front();
    if (!keys.empty()) keys.pop_front();
    ++waits;
    return k;
  }
  // Only counted: the keys still in the script stay there for later calls.
  void discard_pending() override { ++discards; }
  void restore() override { ++restores; }

  std::deque<Key> keys;
  int waits = 0, discards = 0, restores = 0;
};

class MemoryStreams : public StandardStreams {
 public:
  // The moved `input` is the parameter, which hides the member of that name.
  MemoryStreams(bool input_console, bool output_console, std::string input = "")
      : input_console_(input_console), output_console_(output_console), input(std::move(input)) {}

  bool input_is_console() override { return input_console_; }
  bool output_is_console() override { return output_console_; }
  bool read_input_byte(uint8_t& byte) override {
    // At the end `byte` is left as it was. With "ab", two calls succeed, `read_at` reaches 2 and
    // the third returns false.
    if (read_at >= input.size()) return false;
    byte = static_cast<uint8_t>(input[read_at++]);
    return true;
  }
  void write_output(const uint8_t* buf, size_t n) override {
    output.append(reinterpret_cast<const char*>(buf), n);
    ++writes;
  }

  std::string output;
  int writes = 0;

 private:
  bool input_console_, output_console_;

 public:
  std::string input;
  size_t read_at = 0;
};

}  // namespace migra::testing
