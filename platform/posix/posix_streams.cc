#include "platform/posix/posix_streams.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry_after_signal.h"
#include "platform/posix/write_all.h"

namespace migra::posix {

bool is_controlling_terminal(int fd) {
  if (!::isatty(fd)) return false;
  // /dev/tty opens only while the process has a controlling terminal. Its own
  // device numbers are those of /dev/tty, not of the terminal behind it, so
  // the terminal is recognised by its session instead: only the controlling
  // terminal (or a pseudo-terminal master) reports one, and it must be ours.
  int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  ::close(tty);
  pid_t session = ::tcgetsid(fd);
  return session != -1 && session == ::getsid(0);
}

PosixStreams::PosixStreams(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_console_(is_controlling_terminal(input_fd)),
      output_is_console_(is_controlling_terminal(output_fd)),
      gathered_([this](const uint8_t* buf, size_t n) { send(buf, n); }) {}

PosixStreams::~PosixStreams() { flush(); }

bool PosixStreams::read_input_byte(uint8_t& byte) {
  flush();
  return retry_after_signal(::read, input_fd_, &byte, size_t{1}) == 1;
}

void PosixStreams::write_output(const uint8_t* buf, size_t n) {
  if (output_is_console_) {
    send(buf, n);
    return;
  }
  gathered_.write(buf, n);
}

void PosixStreams::update_ended() { gathered_.update_ended(); }

void PosixStreams::flush() { gathered_.flush(); }

void PosixStreams::send(const uint8_t* buf, size_t n) {
  // A failed write goes unnoticed, as it did on DOS.
  write_all(output_fd_, buf, n);
}

}  // namespace migra::posix
