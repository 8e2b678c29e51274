#include "tests/support/pty_process.h"

#include "platform/common/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <stdexcept>

namespace migra::testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The step of the bounded waits: how often they look whether the program
// has ended (its end does not wake a read, as the harness keeps the
// terminal open).
constexpr milliseconds kStep{20};

// Written to the terminal by the harness once the program has ended: when it
// comes back, everything the program wrote before it has come too.
constexpr std::string_view kEndMarker = "\x1b_migra-pty-process-end\x1b\\";

int colour_of(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return kRgbColour;
}

// A name handed to the system must not hold a NUL, which would cut it short.
const char* system_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    throw std::invalid_argument("name with a NUL byte");
  }
  return name.c_str();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write to the terminal");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

struct EmulatedScreen::Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;

  static void on_output(const char* bytes, size_t n, void* user) {
    static_cast<EmulatedScreen*>(user)->replies_.append(bytes, n);
  }

  static int on_property(VTermProp prop, VTermValue* value, void* user) {
    EmulatedScreen& self = *static_cast<EmulatedScreen*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self.cursor_visible_ = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) self.alternate_screen_used_ = true;
    return 1;
  }
};

EmulatedScreen::EmulatedScreen(int columns, int rows)
    : columns_(columns), rows_(rows), emulator_(std::make_unique<Emulator>()) {
  static const VTermScreenCallbacks callbacks = {
      nullptr, nullptr, nullptr, &Emulator::on_property, nullptr, nullptr, nullptr, nullptr,
  };
  emulator_->vt = vterm_new(rows, columns);
  if (!emulator_->vt) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(emulator_->vt, 1);
  vterm_output_set_callback(emulator_->vt, &Emulator::on_output, this);
  emulator_->screen = vterm_obtain_screen(emulator_->vt);
  vterm_screen_set_callbacks(emulator_->screen, &callbacks, this);
  vterm_screen_enable_altscreen(emulator_->screen, 1);
  vterm_screen_reset(emulator_->screen, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(emulator_->vt); }

std::string EmulatedScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(emulator_->vt, bytes.data(), bytes.size());
  std::string out;
  out.swap(replies_);
  return out;
}

ScreenCell EmulatedScreen::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    throw std::out_of_range("cell outside the screen");
  }
  VTermScreenCell c{};
  vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &c);
  ScreenCell out;
  // The cell to the right of a double-width character holds no character.
  out.ch = c.chars[0] == 0 || c.chars[0] == static_cast<uint32_t>(-1) ? U' '
                                                                       : static_cast<char32_t>(c.chars[0]);
  out.fg = colour_of(c.fg, true);
  out.bg = colour_of(c.bg, false);
  out.bold = c.attrs.bold;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  return out;
}

std::string EmulatedScreen::row_text(int row) const {
  std::string out;
  for (int column = 1; column <= columns_; ++column) common::append_utf8(out, cell(row, column).ch);
  return out;
}

Position EmulatedScreen::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &pos);
  return Position{pos.row + 1, pos.col + 1};
}

PtyProcess::PtyProcess(const PtyProcessSpec& spec) : screen_(spec.columns, spec.rows) {
  // Everything the child needs is made before the fork.
  std::vector<char*> argv = {const_cast<char*>(system_name(spec.program))};
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(system_name(a)));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : spec.env) envp.push_back(const_cast<char*>(system_name(e)));
  envp.push_back(nullptr);
  const char* directory = system_name(spec.directory);
  const char* input = spec.input_file.empty() ? nullptr : system_name(spec.input_file);
  const char* output = spec.output_file.empty() ? nullptr : system_name(spec.output_file);

  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("cannot make a pseudo-terminal");
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  // The harness keeps the terminal open for the whole run, so that keys can
  // be typed before the program starts and its modes read after it ended.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the pseudo-terminal");
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(spec.columns);
  ws.ws_row = static_cast<unsigned short>(spec.rows);
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) throw std::runtime_error("TIOCSWINSZ failed");
  if (::fcntl(master_, F_SETFL, O_NONBLOCK) != 0) throw std::runtime_error("fcntl failed");

  modes_at_start_ = terminal_modes();
  take(spec.screen_before);
  output_.clear();
  type(spec.typed_ahead);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The terminal becomes the controlling terminal of a new session.
    if (::setsid() < 0 || ::ioctl(slave_, TIOCSCTTY, 0) != 0) ::_exit(122);
    const int in = input ? ::open(input, O_RDONLY | O_CLOEXEC) : slave_;
    const int out = output ? ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                           : slave_;
    if (in < 0 || out < 0) ::_exit(123);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(slave_, 2) < 0) ::_exit(124);
    if (::chdir(directory) != 0) ::_exit(120);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PtyProcess::type(std::string_view keys) { write_all(master_, keys); }

termios PtyProcess::terminal_modes() const {
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) throw std::runtime_error("tcgetattr failed");
  return t;
}

void PtyProcess::take(std::string_view bytes) {
  output_.append(bytes);
  const std::string replies = screen_.feed(bytes);
  if (!replies.empty()) write_all(master_, replies);
}

std::string PtyProcess::read_some(milliseconds timeout) {
  std::string got;
  pollfd pfd{master_, POLLIN, 0};
  const int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // nothing more for now
  }
  return got;
}

bool PtyProcess::pump(milliseconds timeout) {
  const std::string got = read_some(timeout);
  take(got);
  return !got.empty();
}

void PtyProcess::reap(bool block) {
  if (exited_ || pid_ <= 0) return;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != pid_) return;
  exited_ = true;
  if (WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit_signal_ = WTERMSIG(status);
}

void PtyProcess::drain() {
  if (drained_) return;
  drained_ = true;
  write_all(slave_, kEndMarker);
  std::string tail;
  const auto deadline = Clock::now() + kWait;
  while (Clock::now() < deadline) {
    tail += read_some(kStep);
    const size_t at = tail.find(kEndMarker);
    if (at != std::string::npos) {
      tail.erase(at, kEndMarker.size());
      break;
    }
  }
  take(tail);
}

bool PtyProcess::wait_for(const std::function<bool(const EmulatedScreen&)>& done,
                          milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done(screen_)) return true;
    if (exited_) {
      drain();
      return done(screen_);
    }
    if (Clock::now() >= deadline) return false;
    if (!pump(kStep)) reap(false);
  }
}

bool PtyProcess::settle(milliseconds quiet, milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto last_output = Clock::now();
  while (Clock::now() - last_output < quiet) {
    if (Clock::now() >= deadline) return false;
    if (pump(kStep)) last_output = Clock::now();
  }
  return true;
}

bool PtyProcess::wait_exit(milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!exited_) {
    if (Clock::now() >= deadline) return false;
    if (!pump(kStep)) reap(false);
  }
  drain();
  return true;
}

}  // namespace migra::testing

