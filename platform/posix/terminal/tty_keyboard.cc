#include "platform/posix/terminal/tty_keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry_after_signal.h"

namespace migra::terminal {

namespace {

// Sleeps without input to wait for; returns early on a signal.
void sleep_for(std::chrono::milliseconds ms) { ::poll(nullptr, 0, static_cast<int>(ms.count())); }

// A terminal that has hung up never gives a key again: the wait sleeps in
// long steps (the hang-up signal ends the program) instead of spinning.
constexpr std::chrono::milliseconds kHungUpSleep{1000};

}  // namespace

TtyKeyboard::TtyKeyboard(std::shared_ptr<TerminalSession> session, TerminalFamily family,
                         std::chrono::milliseconds escape_timeout)
    : session_(std::move(session)), decoder_(family, escape_timeout) {
  feed(session_->take_typed_ahead());
}

void TtyKeyboard::feed(std::string_view bytes) {
  // The answers to cursor queries that come late are no keys; each one that
  // comes is no longer due.
  if (session_->cursor_answers_due() > 0) decoder_.expect_cursor_report();
  const Time now = Clock::now();
  for (const char c : bytes) {
    decoder_.feed(static_cast<uint8_t>(c), now);
    if (!decoder_.expecting_cursor_report() && session_->cursor_answers_due() > 0) {
      session_->cursor_answer_taken();
      if (session_->cursor_answers_due() > 0) decoder_.expect_cursor_report();
    }
  }
}

void TtyKeyboard::read_available() {
  if (hung_up_) return;
  char buf[256];
  for (;;) {
    const ssize_t n = posix::retry_after_signal(::read, session_->fd(), buf, sizeof buf);
    if (n > 0) {
      feed(std::string_view(buf, static_cast<size_t>(n)));
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    if ((n < 0 && errno != EAGAIN) || (n == 0 && hang_up_seen_)) hung_up_ = true;
    break;
  }
  decoder_.on_time(Clock::now());
}

bool TtyKeyboard::wait_readable(std::chrono::milliseconds limit, bool or_resize) {
  const int resize_fd = or_resize ? session_->resize_fd() : -1;
  if (hung_up_) {
    // SIGWINCH ends the sleep early; the pipe says whether it came.
    sleep_for(limit.count() < 0 ? kHungUpSleep : std::min(limit, kHungUpSleep));
    if (resize_fd < 0) return false;
    pollfd pfd{resize_fd, POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
  }
  int timeout = static_cast<int>(limit.count());
  if (const std::optional<Time> due = decoder_.deadline()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
    const int until_due = static_cast<int>(std::max<long long>(left.count(), 0));
    if (timeout < 0 || until_due < timeout) timeout = until_due;
  }
  pollfd pfd[2] = {{session_->fd(), POLLIN, 0}, {resize_fd, POLLIN, 0}};
  const int ready = ::poll(pfd, resize_fd < 0 ? 1 : 2, timeout);
  if (ready > 0 && (pfd[0].revents & (POLLHUP | POLLERR | POLLNVAL))) hang_up_seen_ = true;
  return ready > 0 && (pfd[1].revents & POLLIN) != 0;
}

std::optional<Key> TtyKeyboard::poll() {
  read_available();
  return decoder_.next();
}

void TtyKeyboard::idle() {
  read_available();
  if (!decoder_.has_key()) wait_readable(std::chrono::milliseconds(-1), true);
}

Key TtyKeyboard::wait() {
  for (;;) {
    read_available();
    if (std::optional<Key> key = decoder_.next()) return *key;
    wait_readable(std::chrono::milliseconds(-1));
  }
}

std::optional<Key> TtyKeyboard::wait_unless_resized() {
  for (;;) {
    read_available();
    if (std::optional<Key> key = decoder_.next()) return key;
    if (wait_readable(std::chrono::milliseconds(-1), true)) return std::nullopt;
  }
}

void TtyKeyboard::discard_pending() {
  if (!hung_up_) ::tcflush(session_->fd(), TCIFLUSH);
  decoder_.reset();
}

void TtyKeyboard::step_aside() {
  // What was typed for this program stays with it; the other program reads
  // the terminal itself until it ends.
  read_available();
}

void TtyKeyboard::take_back() {
  // The terminal was asked where its cursor stands: an answer that comes too
  // late is not a key.
  feed(session_->take_typed_ahead());
}

void TtyKeyboard::restore() { session_->restore(); }

}  // namespace migra::terminal
