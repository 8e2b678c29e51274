#include "platform/posix/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix/retry_after_signal.h"
#include "platform/posix/write_all.h"

namespace migra::terminal {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

// What the signal handler needs, prepared in advance. Only one session (the
// newest) is registered; the fields are written while `armed` is 0, and the
// reset bytes go into the buffer not in use before `active` flips to it.
constexpr size_t kMaxResetBytes = 128;
struct SignalState {
  std::atomic<int> armed{0};               // id of the registered session
  std::atomic<int> restored_by_signal{0};  // id the handler restored
  int fd = -1;
  termios saved{};
  char out[2][kMaxResetBytes] = {};
  size_t out_length[2] = {0, 0};
  std::atomic<int> active{0};
};
// An atomic built on a lock could deadlock in a handler that interrupted the lock's holder.
static_assert(std::atomic<int>::is_always_lock_free);

SignalState g_signal;
// Ids begin at 1, since 0 stands for no session in `armed`, `restored_by_signal` and the resize
// watch.
std::atomic<int> g_next_id{1};

// The pipe the SIGWINCH handler writes to, for the one session that watches
// resizes; -1 while none does.
struct ResizeWatch {
  std::atomic<int> write_fd{-1};
  int read_fd = -1;
  int session = 0;
  struct sigaction saved {};
};
ResizeWatch g_resize;

void note_resize(int) {
  // The handler may run between a failed call and the interrupted code's look at errno, so its own
  // write() must not change it.
  const int saved_errno = errno;
  const int fd = g_resize.write_fd.load();
  // A full pipe has a resize noted already.
  if (fd >= 0) (void)!::write(fd, "", 1);
  errno = saved_errno;
}

void set_modes(int fd, const termios& modes) {
  posix::retry_after_signal(::tcsetattr, fd, TCSANOW, &modes);
}

}  // namespace

void restore_terminal_signal_safe() {
  const int saved_errno = errno;
  // The exchange claims the restore: a second signal, or restore() afterwards, finds 0 and does
  // not write the reset bytes again.
  const int id = g_signal.armed.exchange(0);
  if (id != 0) {
    g_signal.restored_by_signal.store(id);
    const int a = g_signal.active.load();
    posix::write_all(g_signal.fd, g_signal.out[a], g_signal.out_length[a]);
    set_modes(g_signal.fd, g_signal.saved);
  }
  errno = saved_errno;
}

std::optional<common::ScreenSize> terminal_size(int fd) {
  winsize ws{};
  // A terminal may answer the call with zero columns or rows; that counts as no answer.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return common::ScreenSize{ws.ws_col, ws.ws_row};
}

std::optional<common::ScreenSize> controlling_terminal_size() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<common::ScreenSize> size = terminal_size(fd);
  ::close(fd);
  return size;
}

// Tries each ESC in turn and leaves the outputs untouched unless a whole report matches. For "ab"
// followed by ESC [12;40R it gives row 12, column 40, offset 2 and length 8.
bool find_cursor_report(std::string_view input, Position& position, size_t& offset,
                        size_t& length) {
  for (size_t start = input.find('\x1b'); start != std::string_view::npos;
       start = input.find('\x1b', start + 1)) {
    size_t i = start + 1;
    if (i >= input.size() || input[i] != '[') continue;
    ++i;
    int numbers[2] = {0, 0};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      const size_t first = i;
      // Five digits at most keep the number within int; a sixth fails the separator check below.
      while (i < input.size() && input[i] >= '0' && input[i] <= '9' && i - first < 5) {
        numbers[k] = numbers[k] * 10 + (input[i] - '0');
        ++i;
      }
      const char want = k == 0 ? ';' : 'R';
      ok = i > first && i < input.size() && input[i] == want;
      ++i;
    }
    // A key sequence such as ESC [ A ends here, and the search goes on at the next ESC.
    if (!ok) continue;
    position = Position{numbers[0], numbers[1]};
    offset = start;
    length = i - start;
    return true;
  }
  return false;
}

TerminalSession::TerminalSession(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), id_(g_next_id.fetch_add(1)) {}

TerminalSession::~TerminalSession() {
  // The undos write to the descriptor, so they must run before it is closed.
  restore();
  if (owns_fd_) ::close(fd_);
}

std::shared_ptr<TerminalSession> TerminalSession::open_controlling(Options options) {
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  std::shared_ptr<TerminalSession> session = open_fd(fd, true, options);
  if (!session) ::close(fd);
  return session;
}

std::shared_ptr<TerminalSession> TerminalSession::open_fd(int fd, bool owns_fd, Options options) {
  if (fd < 0 || !::isatty(fd)) return nullptr;
  std::shared_ptr<TerminalSession> session(new TerminalSession(fd, owns_fd));
  if (!session->start(options)) {
    // Without this the destructor would close a descriptor that open_controlling() closes again on
    // null.
    session->owns_fd_ = false;  // the caller keeps the descriptor
    return nullptr;
  }
  return session;
}

bool TerminalSession::start(const Options& options) {
  options_ = options;
  termios saved{};
  if (::tcgetattr(fd_, &saved) != 0) return false;
  read_size();

  // Raw input: no echo, no line editing, no signal keys (Ctrl-C is a key),
  // no flow control, CR not turned into LF; reads return what is there.
  // Output processing stays as it was.
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // With both at zero, read() returns 0 at once when no key is waiting, so 0 does not mean end of
  // input here.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // The signal-safe restore is armed first, so that a signal arriving just
  // after raw mode is set still puts the terminal back.
  g_signal.armed.store(0);
  g_signal.fd = fd_;
  g_signal.saved = saved;
  // Until the display hands over its reset bytes, the handler writes nothing and only sets the
  // modes.
  g_signal.out_length[0] = g_signal.out_length[1] = 0;
  g_signal.restored_by_signal.store(0);
  g_signal.armed.store(id_);

  // TCSANOW keeps the keys typed ahead.
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) {
    g_signal.armed.store(0);
    return false;
  }
  saved_ = saved;
  raw_ = raw;
  const int fd = fd_;
  // Pushed first, so it runs last: later undos still find the terminal in raw mode.
  push_undo([fd, saved] { set_modes(fd, saved); });

  // Only after raw mode is set: with line editing on, the answer would be echoed and held back
  // until a line end.
  ask_cursor(options.cursor_reply_timeout);
  return true;
}

void TerminalSession::read_size() {
  if (const std::optional<common::ScreenSize> size = terminal_size(fd_)) {
    columns_ = size->columns;
    rows_ = std::max(size->rows, 2);
  } else {
    columns_ = kDefaultColumns;
    rows_ = kDefaultRows;
  }
}

void TerminalSession::ask_cursor(std::chrono::milliseconds timeout) {
  if (!options_.ask_cursor) return;
  static constexpr char kQuery[] = "\x1b[6n";
  posix::write_all(fd_, kQuery, sizeof kQuery - 1);
  last_query_ = std::chrono::steady_clock::now();
  if (answers_due_ == 0 && !ever_answered_) first_query_ = last_query_;
  ++answers_due_;
  const auto deadline = last_query_ + timeout;
  std::string input;
  for (;;) {
    char buf[256];
    const ssize_t n = posix::retry_after_signal(::read, fd_, buf, sizeof buf);
    if (n > 0) {
      input.append(buf, static_cast<size_t>(n));
      Position p;
      size_t offset = 0, length = 0;
      bool answered = false;
      // Answers come in the order asked: a late one to an earlier query
      // first, then this one's.
      while (!answered && find_cursor_report(input, p, offset, length)) {
        input.erase(offset, length);
        ever_answered_ = true;
        answered = --answers_due_ == 0;
      }
      if (answered) {
        cursor_ = Position{std::clamp(p.row, 1, rows_), std::clamp(p.column, 1, columns_)};
        cursor_reported_ = true;
        break;
      }
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) break;  // hung up
  }
  typed_ahead_ += input;
}

void TerminalSession::step_aside() {
  if (restored_ || stepped_aside_) return;
  set_modes(fd_, saved_);
  stepped_aside_ = true;
}

TerminalSession::Return TerminalSession::take_back() {
  Return back;
  if (restored_ || !stepped_aside_) return back;
  stepped_aside_ = false;
  set_modes(fd_, raw_);
  const int columns = columns_, rows = rows_;
  read_size();
  back.size_changed = columns_ != columns || rows_ != rows;
  cursor_reported_ = false;
  // A screen of another size is drawn anew from its top: where the cursor
  // stands does not matter.
  if (!back.size_changed) ask_cursor(options_.cursor_reply_timeout);
  back.cursor = cursor_;
  back.cursor_reported = cursor_reported_;
  // The console keeps the geometry it started with.
  columns_ = columns;
  rows_ = rows;
  return back;
}

std::string TerminalSession::take_typed_ahead() {
  std::string out;
  out.swap(typed_ahead_);
  return out;
}

bool TerminalSession::restored_by_signal() const {
  return g_signal.restored_by_signal.load() == id_;
}

void TerminalSession::push_undo(std::function<void()> undo) { undo_.push_back(std::move(undo)); }

void TerminalSession::cursor_answer_taken() {
  if (answers_due_ > 0) --answers_due_;
  ever_answered_ = true;
}

void TerminalSession::take_answers_due() {
  using Clock = std::chrono::steady_clock;
  // While another program has the terminal its modes are its own.
  if (answers_due_ == 0 || stepped_aside_) return;
  const auto limit = options_.cursor_answer_limit;
  if (!ever_answered_ && Clock::now() - first_query_ >= limit) return;  // it does not answer
  const auto deadline = last_query_ + limit;
  std::string input;
  while (answers_due_ > 0) {
    Position p;
    size_t offset = 0, length = 0;
    if (find_cursor_report(input, p, offset, length)) {
      input.erase(0, offset + length);
      --answers_due_;
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) break;  // hung up
    char buf[256];
    const ssize_t n = posix::retry_after_signal(::read, fd_, buf, sizeof buf);
    if (n > 0) input.append(buf, static_cast<size_t>(n));
  }
}

void TerminalSession::restore() {
  if (restored_) return;
  take_answers_due();
  restored_ = true;
  int expected = id_;
  const bool was_armed = g_signal.armed.compare_exchange_strong(expected, 0);
  // After the signal handler put the terminal back, it stays as it is.
  const bool done_by_signal = !was_armed && g_signal.restored_by_signal.load() == id_;
  while (!undo_.empty()) {
    std::function<void()> undo = std::move(undo_.back());
    undo_.pop_back();
    if (!done_by_signal) undo();
  }
}

bool TerminalSession::watch_resizes() {
  if (restored_) return false;
  if (g_resize.session == id_) return true;
  if (g_resize.session != 0) return false;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // Non-blocking at both ends: the handler must not hang on a full pipe, and take_resize() reads
  // until the pipe is empty.
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  g_resize.read_fd = fds[0];
  // Stored before the handler is installed, so that the first signal already finds the pipe.
  g_resize.write_fd.store(fds[1]);
  struct sigaction action {};
  action.sa_handler = note_resize;
  sigemptyset(&action.sa_mask);
  // Restarted calls go on; the key wait's poll() ends on the pipe.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGWINCH, &action, &g_resize.saved) != 0) {
    g_resize.write_fd.store(-1);
    ::close(fds[0]);
    ::close(fds[1]);
    g_resize.read_fd = -1;
    return false;
  }
  g_resize.session = id_;
  // Capturing `this` holds because the destructor runs the undos at the latest. After an earlier
  // stop the undo finds another id and does nothing.
  push_undo([this] { stop_watching_resizes(); });
  return true;
}

void TerminalSession::stop_watching_resizes() {
  if (g_resize.session != id_) return;
  ::sigaction(SIGWINCH, &g_resize.saved, nullptr);
  // The old handler is back by now, and the descriptor is withdrawn before it is closed, so
  // note_resize() does not write to a closed or reused number.
  const int write_fd = g_resize.write_fd.exchange(-1);
  ::close(write_fd);
  ::close(g_resize.read_fd);
  g_resize.read_fd = -1;
  g_resize.session = 0;
}

int TerminalSession::resize_fd() const { return g_resize.session == id_ ? g_resize.read_fd : -1; }

// Several changes merge into one: three signals leave three bytes, one call drains them and
// returns true, and the next returns false.
bool TerminalSession::take_resize() {
  const int fd = resize_fd();
  if (fd < 0) return false;
  bool noted = false;
  char buf[64];
  for (;;) {
    const ssize_t n = posix::retry_after_signal(::read, fd, buf, sizeof buf);
    if (n > 0) {
      noted = true;
      continue;
    }
    return noted;
  }
}

// Ignored unless this session is the registered one. With buffer 0 active, the bytes go into
// buffer 1 and then `active` becomes 1, so a signal during the copy still sends the old, complete
// bytes. Anything past kMaxResetBytes is cut off.
void TerminalSession::set_signal_reset_output(std::string_view bytes) {
  if (g_signal.armed.load() != id_) return;
  const int spare = 1 - g_signal.active.load();
  const size_t n = std::min(bytes.size(), kMaxResetBytes);
  std::memcpy(g_signal.out[spare], bytes.data(), n);
  g_signal.out_length[spare] = n;
  g_signal.active.store(spare);
}

}  // namespace migra::terminal
