// Standard input and output on Windows.
#pragma once

#include <windows.h>

#include "platform/common/gathered_output.h"
#include "runtime/system.h"

namespace migra::windows {

// Whether a handle is the console: GetConsoleMode succeeds on it. (The file
// type alone cannot tell: NUL is a character device too.)
bool is_console_handle(HANDLE h);

// Writes all `n` bytes to a file or pipe handle; false when a write fails.
bool write_all(HANDLE handle, const uint8_t* data, size_t n);

class WindowsStreams : public StandardStreams {
 public:
  // Whether each handle is the console is decided here, once.
  WindowsStreams(HANDLE input = GetStdHandle(STD_INPUT_HANDLE),
                 HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE));
  // Writes out what is still gathered.
  ~WindowsStreams() override { flush(); }
  WindowsStreams(const WindowsStreams&) = delete;
  WindowsStreams& operator=(const WindowsStreams&) = delete;

  bool input_is_console() override { return input_is_console_; }
  bool output_is_console() override { return output_is_console_; }
  bool read_input_byte(uint8_t& byte) override;
  // To the console, the bytes are written at once as code page 437
  // characters, the control codes acting; elsewhere they go as they are,
  // gathered, so that they go out in few writes.
  void write_output(const uint8_t* buf, size_t n) override;
  void flush() override { gathered_.flush(); }
  void update_ended() override { gathered_.update_ended(); }

 private:
  void send(const uint8_t* buf, size_t n);

  HANDLE input_;
  HANDLE output_;
  bool input_is_console_;
  bool output_is_console_;
  common::GatheredOutput gathered_;
};

}  // namespace migra::windows
