// Standard input and output on a POSIX host.
#pragma once

#include "runtime/system.h"

namespace migra::posix {

// Whether `fd` is the controlling terminal of this process: a terminal whose
// session is this process's session. With no controlling terminal, nothing is.
bool is_controlling_terminal(int fd);

class PosixStreams : public StandardStreams {
 public:
  // Whether each handle is the console is decided here, once.
  explicit PosixStreams(int input_fd = 0, int output_fd = 1);

  bool input_is_console() override { return input_is_console_; }
  bool output_is_console() override { return output_is_console_; }
  bool read_input_byte(uint8_t& byte) override;
  void write_output(const uint8_t* buf, size_t n) override;

 private:
  int input_fd_;
  int output_fd_;
  bool input_is_console_;
  bool output_is_console_;
};

}  // namespace migra::posix
