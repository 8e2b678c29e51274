// Standard input and output on a POSIX host.
#pragma once

#include "platform/common/gathered_output.h"
#include "runtime/system.h"

namespace migra::posix {

// Whether `fd` is the controlling terminal of this process: a terminal whose
// session is this process's session. With no controlling terminal, nothing is.
bool is_controlling_terminal(int fd);

class PosixStreams : public StandardStreams {
 public:
  // Whether each handle is the console is decided here, once.
  explicit PosixStreams(int input_fd = 0, int output_fd = 1);
  // Writes out what is still gathered.
  ~PosixStreams() override;
  PosixStreams(const PosixStreams&) = delete;
  PosixStreams& operator=(const PosixStreams&) = delete;

  bool input_is_console() override { return input_is_console_; }
  bool output_is_console() override { return output_is_console_; }
  // Writes out the gathered output first.
  bool read_input_byte(uint8_t& byte) override;
  // A redirected output is gathered, up to a few kilobytes, so that it goes
  // out in few writes; on the console every write goes out at once.
  void write_output(const uint8_t* buf, size_t n) override;
  void flush() override;
  void update_ended() override;

 private:
  void send(const uint8_t* buf, size_t n);

  int input_fd_;
  int output_fd_;
  bool input_is_console_;
  bool output_is_console_;
  common::GatheredOutput gathered_;
};

}  // namespace migra::posix
