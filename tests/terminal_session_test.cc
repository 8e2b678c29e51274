#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/pc_keys.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/terminal/tty_keyboard.h"

namespace migra::terminal {
namespace {

using std::chrono::milliseconds;

// Guards the test against a hang; never an assertion on timing.
constexpr int kGuardMs = 10000;

// A pseudo-terminal: the test plays the terminal on the master side, the
// code under test runs on the slave.
class Pty {
 public:
  Pty(int columns, int rows) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) std::abort();
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) std::abort();
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  ~Pty() {
    ::close(slave_);
    ::close(master_);
  }
  int master() const { return master_; }
  int slave() const { return slave_; }

  // Types bytes on the terminal's keyboard.
  void type(const std::string& bytes) const {
    // A failed ASSERT returns from this helper only; the calling test runs on, marked as failed.
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the program wrote, until `until` has been seen.
  std::string read_until(const std::string& until) const {
    std::string out;
    // Bytes that arrive in the same read after the marker are returned too and are gone for later
    // calls. On a timeout or read error the partial text comes back, so the caller's comparison
    // fails instead of the test hanging.
    while (out.find(until) == std::string::npos) {
      pollfd pfd{master_, POLLIN, 0};
      if (::poll(&pfd, 1, kGuardMs) <= 0) break;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  termios modes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Only the input, output and local flags and the VMIN and VTIME entries are compared; a difference
// in any other field goes unnoticed.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Answers the cursor query the way a terminal does, with keys typed around
// the answer.
std::thread answer_cursor_query(const Pty& pty, std::string reply) {
  // The reply is copied, but the pty is held by reference, so the thread must be joined before the
  // Pty goes away.
  return std::thread([&pty, reply] {
    pty.read_until("\x1b[6n");
    pty.type(reply);
  });
}

// The next key, polling for at most the guard time.
std::optional<Key> next_key(TtyKeyboard& keyboard) {
  // The bound is a number of polls, 10000 / 5 = 2000, not a clock reading.
  for (int i = 0; i < kGuardMs / 5; ++i) {
    if (std::optional<Key> key = keyboard.poll()) return key;
  }
  return std::nullopt;
}

TerminalSession::Options fast_options() {
  TerminalSession::Options o;
  o.cursor_reply_timeout = milliseconds(2000);
  return o;
}

// A session on the pty whose terminal answers the cursor query with row 1,
// column 1.
std::shared_ptr<TerminalSession> open_answered_session(const Pty& pty) {
  std::thread terminal = answer_cursor_query(pty, "\x1b[1;1R");
  std::shared_ptr<TerminalSession> session =
      TerminalSession::open_fd(pty.slave(), false, fast_options());
  terminal.join();
  return session;
}

TEST(TerminalSessionTest, ReadsSizeAndCursorAndKeepsTypedAheadKeys) {
  Pty pty(100, 30);
  // The slave still echoes at this point, so reading "ab" back shows that the line discipline has
  // taken both bytes. It also removes the echo from the output before the helper thread looks for
  // the query.
  pty.type("ab");        // typed before the program started
  pty.read_until("ab");  // echoed: the terminal's input queue holds them
  // The report for row 7, column 12 sits between two keys. The session must cut it out and keep x
  // and y, in order, behind the a and b already queued.
  std::thread terminal = answer_cursor_query(pty, "x\x1b[7;12Ry");
  std::shared_ptr<TerminalSession> session =
      TerminalSession::open_fd(pty.slave(), false, fast_options());
  terminal.join();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->columns(), 100);
  EXPECT_EQ(session->rows(), 30);
  EXPECT_TRUE(session->cursor_reported());
  EXPECT_EQ(session->cursor_at_start().row, 7);
  EXPECT_EQ(session->cursor_at_start().column, 12);

  TtyKeyboard keyboard(session, TerminalFamily::kXterm);
  std::string keys;
  for (int i = 0; i < 4; ++i) keys += static_cast<char>(next_key(keyboard).value_or(Key{}).code);
  EXPECT_EQ(keys, "abxy");
}

TEST(TerminalSessionTest, RawModeWhileRunningAndUndoneAtRestore) {
  Pty pty(80, 25);
  const termios before = pty.modes();
  std::shared_ptr<TerminalSession> session = open_answered_session(pty);
  ASSERT_TRUE(session);

  const termios raw = pty.modes();
  // Without ISIG, byte 3 arrives as input instead of raising SIGINT; without ICRNL, a CR is not
  // turned into LF. VMIN and VTIME both 0 make a read return at once, even with no input.
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));
  EXPECT_EQ(raw.c_cc[VMIN], 0);
  EXPECT_EQ(raw.c_cc[VTIME], 0);

  TtyKeyboard keyboard(session, TerminalFamily::kXterm);
  // In order: Ctrl-C, CR, cursor up, F1, and é as the UTF-8 bytes C3 A9, which is code 130 in code
  // page 437.
  pty.type("\x03\r\x1b[A\x1bOP\xc3\xa9");
  EXPECT_EQ(next_key(keyboard), (Key{kCtrlC, 0}));  // Ctrl-C is a key, no signal
  EXPECT_EQ(next_key(keyboard), (Key{kEnter, 0}));  // CR stays CR
  EXPECT_EQ(next_key(keyboard), (Key{0, common::scan::kUp}));
  EXPECT_EQ(next_key(keyboard), (Key{0, common::scan::kF1}));
  EXPECT_EQ(next_key(keyboard), (Key{130, 0}));

  keyboard.restore();
  EXPECT_TRUE(same_modes(pty.modes(), before));
  keyboard.restore();
  session.reset();
  EXPECT_TRUE(same_modes(pty.modes(), before));
}

TEST(TerminalSessionTest, NoCursorReplyMeansTopLeftAndALateReplyIsNoKey) {
  Pty pty(80, 25);
  TerminalSession::Options options;
  // Nobody answers here, so the short timeout only bounds how long the open call waits.
  options.cursor_reply_timeout = milliseconds(20);
  std::shared_ptr<TerminalSession> session = TerminalSession::open_fd(pty.slave(), false, options);
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->cursor_reported());
  EXPECT_EQ(session->cursor_at_start().row, 1);
  EXPECT_EQ(session->cursor_at_start().column, 1);

  TtyKeyboard keyboard(session, TerminalFamily::kXterm);
  // The late report must be swallowed whole: the first key delivered has to be the z behind it.
  pty.type("\x1b[1;3Rz");
  EXPECT_EQ(next_key(keyboard), (Key{'z', 0}));
}

TEST(TerminalSessionTest, NotATerminalGivesNoSession) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(TerminalSession::open_fd(fds[0], false));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TerminalSessionTest, UndosRunInReverseOnce) {
  Pty pty(80, 25);
  std::shared_ptr<TerminalSession> session = open_answered_session(pty);
  ASSERT_TRUE(session);
  std::vector<int> order;
  session->push_undo([&] { order.push_back(1); });
  session->push_undo([&] { order.push_back(2); });
  session->restore();
  session->restore();
  // The vector is declared after the session and would be destroyed first, so the session is
  // released here while the undo lambdas' reference is still valid.
  session.reset();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

// What the program has written and the test has not read yet, without
// waiting.
std::string written_now(const Pty& pty) {
  std::string out;
  for (;;) {
    pollfd pfd{pty.master(), POLLIN, 0};
    if (::poll(&pfd, 1, 0) <= 0) return out;
    char buf[512];
    const ssize_t n = ::read(pty.master(), buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// A session whose query at start finds its answer typed already, and whose
// other queries wait only a moment for theirs: a slow terminal.
std::shared_ptr<TerminalSession> open_on_slow_terminal(const Pty& pty) {
  pty.type("\x1b[3;1R");
  TerminalSession::Options options;
  options.cursor_reply_timeout = milliseconds(20);
  options.cursor_answer_limit = milliseconds(kGuardMs);
  return TerminalSession::open_fd(pty.slave(), false, options);
}

// After another program the terminal is asked again where its cursor stands.
// A slow terminal's answer that comes too late for that wait is no key, and
// one still due when the program ends is waited for and taken away before the
// terminal is put back: it never stands at the shell's prompt.
TEST(TerminalSessionTest, ACursorAnswerDueAtTheEndIsTakenAwayBeforeTheTerminalGoesBack) {
  for (bool keys_came : {false, true}) {
    SCOPED_TRACE(keys_came ? "the answer among keys" : "the answer still due at the end");
    Pty pty(80, 25);
    const termios before = pty.modes();
    std::shared_ptr<TerminalSession> session = open_on_slow_terminal(pty);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->cursor_reported());
    TtyKeyboard keyboard(session, TerminalFamily::kXterm);
    session->step_aside();
    keyboard.take_back();
    const TerminalSession::Return back = session->take_back();
    EXPECT_FALSE(back.cursor_reported);
    EXPECT_EQ(session->cursor_answers_due(), 1);
    EXPECT_NE(written_now(pty).find("\x1b[6n"), std::string::npos);
    pty.type("\x1b[5;1R");  // the answer, late
    if (keys_came) {
      pty.type("z");
      EXPECT_EQ(next_key(keyboard), (Key{'z', 0}));
      EXPECT_EQ(session->cursor_answers_due(), 0);
    }
    session->restore();
    EXPECT_TRUE(same_modes(pty.modes(), before));
    // What the next program reads from the terminal: the answer is not in it.
    pty.type("\n");
    char line[64];
    const ssize_t n = ::read(pty.slave(), line, sizeof line);
    EXPECT_EQ(std::string(line, static_cast<size_t>(std::max<ssize_t>(n, 0))), "\n");
  }
}

// Where the window's size changed while another program ran, the screen is
// drawn anew from its top, and the terminal is not asked where its cursor
// stands.
TEST(TerminalSessionTest, NoCursorQueryAfterAnotherProgramWhereTheSizeChanged) {
  Pty pty(80, 25);
  std::shared_ptr<TerminalSession> session = open_on_slow_terminal(pty);
  ASSERT_TRUE(session);
  written_now(pty);
  session->step_aside();
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  ASSERT_EQ(::ioctl(pty.master(), TIOCSWINSZ, &ws), 0);
  const TerminalSession::Return back = session->take_back();
  EXPECT_TRUE(back.size_changed);
  EXPECT_EQ(session->cursor_answers_due(), 0);
  EXPECT_EQ(written_now(pty).find("\x1b[6n"), std::string::npos);
}

// A keyboard, as xterm's, on a session of a new pseudo-terminal.
class TtyKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = open_answered_session(pty_);
    ASSERT_TRUE(session_);
    keyboard_ = std::make_unique<TtyKeyboard>(session_, TerminalFamily::kXterm);
  }

  // Declared first and so destroyed last: the descriptors stay open while the keyboard and session
  // are torn down.
  Pty pty_{80, 25};
  std::shared_ptr<TerminalSession> session_;
  std::unique_ptr<TtyKeyboard> keyboard_;
};

TEST_F(TtyKeyboardTest, PollNeverWaitsForAKeyAndGetsOneThatCame) {
  EXPECT_FALSE(keyboard_->poll().has_value());
  EXPECT_FALSE(keyboard_->poll().has_value());
  // Parameter 5 is 1 plus 4 for Ctrl, and the final D means cursor left.
  pty_.type("\x1b[1;5D");
  EXPECT_EQ(next_key(*keyboard_), (Key{0, common::scan::kCtrlLeft}));
}

TEST_F(TtyKeyboardTest, LoneEscapeComesAfterItsTimeout) {
  pty_.type("\x1b");
  // ESC also begins longer sequences, so it can count as the Esc key only once no further byte has
  // followed.
  EXPECT_EQ(keyboard_->wait(), (Key{kEsc, 0}));
}

TEST_F(TtyKeyboardTest, DiscardPendingDropsTypedAheadKeys) {
  pty_.type("abc");
  // Taking the a first shows the typed bytes have arrived, leaving b and c for the discard to
  // drop.
  EXPECT_EQ(next_key(*keyboard_), (Key{'a', 0}));
  keyboard_->discard_pending();
  pty_.type("z");
  EXPECT_EQ(next_key(*keyboard_), (Key{'z', 0}));
}

TEST(TerminalDisplayOnSessionTest, StartsAndResetsOnTheTerminal) {
  Pty pty(80, 25);
  std::thread terminal = answer_cursor_query(pty, "\x1b[9;4R");
  std::shared_ptr<TerminalSession> session =
      TerminalSession::open_fd(pty.slave(), false, fast_options());
  terminal.join();
  ASSERT_TRUE(session);
  const termios raw = pty.modes();
  auto display = std::make_unique<TerminalDisplay>(session);
  EXPECT_EQ(display->start_position().row, 9);
  EXPECT_EQ(display->start_position().column, 4);
  // The scroll region covers rows 1 to 24 of 25, which keeps the bottom row out of scrolling.
  EXPECT_NE(pty.read_until("\x1b[?25l").find("\x1b[1;24r"), std::string::npos);

  display->move_cursor({10, 1});
  display->flush();
  // The session's restore resets the display first, then the modes.
  session->restore();
  // Resetting the scroll region homes the cursor, hence the save (ESC 7) and restore (ESC 8)
  // around it. The literals are split because a hex escape would otherwise take in the digit after
  // it.
  EXPECT_NE(pty.read_until("\x1b[?25h")
                .find("\x1b"
                      "7\x1b[r\x1b"
                      "8\x1b[?7h\x1b[0m"),
            std::string::npos);
  EXPECT_FALSE(same_modes(pty.modes(), raw));
  display.reset();  // no second reset
  // The marker goes out behind anything a second reset would have written, so reading back exactly
  // "#" proves nothing came before it.
  ASSERT_EQ(::write(pty.slave(), "#", 1), 1);
  EXPECT_EQ(pty.read_until("#"), "#");
}

TEST(TerminalDisplayOnSessionTest, SignalSafeRestorePutsTerminalBackOnce) {
  Pty pty(80, 25);
  const termios before = pty.modes();
  std::shared_ptr<TerminalSession> session = open_answered_session(pty);
  ASSERT_TRUE(session);
  auto display = std::make_unique<TerminalDisplay>(session);
  display->move_cursor({5, 6});
  display->flush();
  // Drains the output up to the cursor move, so the next read holds only what the restore writes.
  pty.read_until("\x1b[5;6H");

  restore_terminal_signal_safe();
  EXPECT_TRUE(same_modes(pty.modes(), before));
  const std::string reset = pty.read_until("\x1b[?25h");
  EXPECT_NE(reset.find("\x1b"
                       "7\x1b[r\x1b"
                       "8\x1b[?7h\x1b[0m\x1b[?25h"),
            std::string::npos);

  // Neither a second call, the display nor the session write or change
  // anything more.
  restore_terminal_signal_safe();
  display.reset();
  session.reset();
  EXPECT_TRUE(same_modes(pty.modes(), before));
  ASSERT_EQ(::write(pty.slave(), "#", 1), 1);
  EXPECT_EQ(pty.read_until("#"), "#");
}

}  // namespace
}  // namespace migra::terminal
