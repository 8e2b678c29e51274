/*
 * Checks the byte streams of the POSIX host on real pipes and pseudo-terminals: bytes pass
 * unchanged, redirected output is held back until it has to go out, and only the controlling
 * terminal counts as the console. The pipe tests keep the far ends themselves, so they see what
 * was really written. A controlling terminal belongs to a session, so those tests run in a child
 * with a session of its own, which reports the failing step as its exit status.
 */
#include "platform/posix/posix_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace migra::posix {
namespace {

// Owns both ends; -1 marks an end that is closed or was never opened, so closing twice does no
// harm. PosixStreams is given the bare descriptors, so a test can close an end under it.
class Pipe {
 public:
  Pipe() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  void close_write() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

TEST(PosixStreams, PipesAreRedirectedAndCarryEveryByte) {
  Pipe in, out;
  ASSERT_GE(in.read_end(), 0);
  ASSERT_GE(out.read_end(), 0);
  PosixStreams streams(in.read_end(), out.write_end());
  EXPECT_FALSE(streams.input_is_console());
  EXPECT_FALSE(streams.output_is_console());

  // The length is given because the text holds a NUL, which would end a plain C string after "a".
  const std::string bytes("a\0\r\n\x1A\xFF", 6);
  ASSERT_EQ(write(in.write_end(), bytes.data(), bytes.size()), 6);
  // With the write end closed, the reader meets the end of input after the sixth byte instead of
  // waiting.
  in.close_write();
  std::string got;
  uint8_t byte = 0;
  while (streams.read_input_byte(byte)) got += static_cast<char>(byte);
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(streams.read_input_byte(byte));

  // More than a pipe holds at once, read while it is written.
  std::string big(300000, 'x');
  // The low byte of i * 7 runs through all 256 values before it repeats, so lost or swapped bytes
  // show up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::string received;
  // Without a reader at work, write_output would block as soon as the pipe is full.
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(out.read_end(), buf, sizeof buf)) > 0) {
      received.append(buf, static_cast<size_t>(n));
    }
  });
  streams.write_output(reinterpret_cast<const uint8_t*>(big.data()), big.size());
  // The reader stops only at the end of the pipe, so the write end has to be closed before the
  // join.
  out.close_write();
  reader.join();
  EXPECT_EQ(received, big);
}

// What is available to read from the pipe now, without waiting.
std::string available(int fd) {
  // Without O_NONBLOCK, reading an empty pipe would wait as long as a write end is open. The old
  // flags are put back afterwards.
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string out;
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return out;
}

// Redirected output goes out in few writes: when it is flushed, before input
// is read, once a few kilobytes have gathered, and when the streams go.
TEST(PosixStreams, RedirectedOutputIsGatheredUntilItMustBeOut) {
  Pipe in, out;
  // The byte is there beforehand, so the later read_input_byte does not wait.
  ASSERT_EQ(write(in.write_end(), "k", 1), 1);
  auto streams = std::make_unique<PosixStreams>(in.read_end(), out.write_end());
  auto put = [&](const std::string& text) {
    streams->write_output(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  put("one ");
  put("two ");
  EXPECT_EQ(available(out.read_end()), "");
  streams->flush();
  EXPECT_EQ(available(out.read_end()), "one two ");
  put("prompt");
  uint8_t byte = 0;
  // Reading input pushes the prompt out first, so a user at the other end sees the question before
  // the answer is awaited.
  ASSERT_TRUE(streams->read_input_byte(byte));
  EXPECT_EQ(available(out.read_end()), "prompt");
  // 5000 bytes are more than is gathered, so they go out with no flush.
  const std::string many(5000, 'm');
  put(many);
  EXPECT_EQ(available(out.read_end()), many);
  put("last");
  streams.reset();
  EXPECT_EQ(available(out.read_end()), "last");
}

TEST(PosixStreams, AClosedOutputIsGivenUpSilently) {
  Pipe out;
  out.close_read();
  struct sigaction ignore {
  }, saved{};
  // By default SIGPIPE would end the whole test program; ignored, it leaves write to fail with
  // EPIPE.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved);
  PosixStreams streams(0, out.write_end());
  // The write fails with EPIPE: the call must return rather than retry.
  // Redirected output is gathered: the write happens when it is flushed.
  const uint8_t bytes[3] = {1, 2, 3};
  streams.write_output(bytes, sizeof bytes);
  streams.flush();
  sigaction(SIGPIPE, &saved, nullptr);
}

// Runs `body` in a new session, without a controlling terminal until it
// takes one; returns its exit status.
template <class Body>
int in_new_session(Body body) {
  // setsid fails for the leader of a process group, which a freshly forked child never is.
  pid_t pid = fork();
  if (pid == 0) {
    if (setsid() < 0) _exit(90);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// O_NOCTTY keeps open from making the terminal the controlling one by itself, so only the ioctl
// decides. The master is handed back open, because closing it would hang up the slave. Returns -1
// when a step fails.
int open_pty_slave(int& master, bool take_as_controlling) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  if (name == nullptr) return -1;
  int slave = open(name, O_RDWR | O_NOCTTY);
  if (slave >= 0 && take_as_controlling && ioctl(slave, TIOCSCTTY, 0) != 0) return -1;
  return slave;
}

TEST(PosixStreams, TheControllingTerminalIsTheConsole) {
  int status = in_new_session([] {
    int master = -1;
    int slave = open_pty_slave(master, true);
    if (slave < 0) return 10;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 11;
    PosixStreams both(slave, slave);
    if (!both.input_is_console() || !both.output_is_console()) return 12;
    // Input and output are judged separately, so one may be the console while the other is
    // redirected.
    PosixStreams input_only(slave, pipe_fds[1]);
    if (!input_only.input_is_console() || input_only.output_is_console()) return 13;
    PosixStreams output_only(pipe_fds[0], slave);
    if (output_only.input_is_console() || !output_only.output_is_console()) return 14;
    // Another terminal is not the console.
    int other_master = -1;
    int other = open_pty_slave(other_master, false);
    if (other < 0) return 15;
    PosixStreams elsewhere(other, other);
    if (elsewhere.input_is_console() || elsewhere.output_is_console()) return 16;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// The slave passes isatty and still is not the console: being a terminal is not enough.
TEST(PosixStreams, WithoutAControllingTerminalNothingIsTheConsole) {
  int status = in_new_session([] {
    int master = -1;
    int slave = open_pty_slave(master, false);
    if (slave < 0) return 10;
    if (!isatty(slave)) return 11;
    PosixStreams streams(slave, slave);
    if (streams.input_is_console() || streams.output_is_console()) return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace migra::posix
