// End to end under tmux: the built migra in a tmux pane of 80 by 25 (or the
// 80 by 24 of most terminal emulators, or one too small for the screen), keys
// sent with send-keys, the screen read with capture-pane. Each test runs its
// own tmux server on its own socket, without any configuration file, and
// kills it at the end.
//
// Only what a real terminal multiplexer shows and libvterm cannot: the keys
// as tmux encodes them (F1, a lone Escape, Enter, Space, Ctrl-C) on a
// terminal of tmux's own type, and the screen tmux keeps after the end,
// standard error included. The
// screen's contents, colours and cursor through a whole run, and the
// conversion, are the emulator's tests (vterm_screen_test.cc).
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::ScratchDir;

constexpr std::chrono::seconds kWait{10};
constexpr std::chrono::milliseconds kStep{20};

const std::string& kPrompt = testing::kIntroductionRows[4];
const std::string& kSignOff = testing::kSignOffRow;

std::string data_file() {
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += std::string(242, static_cast<char>('a' + i)) + "\r\n";
  return bytes;
}

std::string find_tmux() {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string path = std::string(dir) + "/tmux";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs a command to its end (killed after the bounded wait), in the test's
// own session and directory, standard output and error captured together.
testing::ProcessResult run(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
  testing::ProcessSpec spec;
  spec.program = args.at(0);
  spec.args.assign(args.begin() + 1, args.end());
  spec.env = env;
  spec.input_from = testing::ChildStream::null_device(O_RDONLY);
  spec.errors_to_output = true;
  spec.new_session = false;
  spec.timeout_seconds = static_cast<int>(kWait.count());
  return testing::run_process(spec);
}

// A tmux server of the test's own, with migra in its one pane.
class TmuxSession {
 public:
  TmuxSession(const std::string& tmux, const ScratchDir& data_dir, int rows = 25, int columns = 80)
      : tmux_(tmux) {
    static std::atomic<int> counter{0};
    socket_ = "migra-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    env_ = {"PATH=/usr/bin:/bin", "TMUX_TMPDIR=" + socket_dir_.path(), "TERM=xterm"};
    // A shell runs migra, notes its exit status and keeps the pane open, so
    // that the screen stays as migra left it.
    status_file_ = socket_dir_.file("status");
    const testing::ProcessResult started =
        tmux_command({"new-session", "-d", "-s", "migra", "-x", std::to_string(columns), "-y",
                      std::to_string(rows), "-c", data_dir.path(), "/bin/sh", "-c",
                      "\"$0\"; echo $? > \"$1\"; exec sleep 600", testing::built_program("migra"),
                      status_file_});
    if (started.status != 0) throw std::runtime_error("tmux did not start: " + started.output);
  }
  ~TmuxSession() { tmux_command({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  void send_key(const std::string& key) {
    const testing::ProcessResult sent = tmux_command({"send-keys", "-t", "migra", key});
    ASSERT_EQ(sent.status, 0) << sent.output;
  }

  // The visible screen, one line per row, trailing blanks removed.
  std::vector<std::string> screen() {
    std::vector<std::string> rows;
    std::istringstream in(tmux_command({"capture-pane", "-p", "-t", "migra"}).output);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }

  std::string row(size_t n) {
    const std::vector<std::string> rows = screen();
    return n >= 1 && n <= rows.size() ? rows[n - 1] : std::string();
  }

  // migra's exit status, once it has ended.
  std::optional<int> exit_status() const {
    if (!testing::path_exists(status_file_)) return std::nullopt;
    const std::string text = testing::read_file(status_file_);
    if (text.empty() || text.back() != '\n') return std::nullopt;  // still being written
    return std::stoi(text);
  }

  // Polls until the condition holds, for the bounded wait at most.
  bool wait_until(const std::function<bool()>& condition) {
    return testing::poll_until(condition, kWait, kStep);
  }

 private:
  testing::ProcessResult tmux_command(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-L", socket_, "-f", "/dev/null"});
    return run(args, env_);
  }

  std::string tmux_;
  ScratchDir socket_dir_;
  std::string socket_;
  std::vector<std::string> env_;
  std::string status_file_;
};

class TmuxRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = find_tmux();
    ASSERT_FALSE(tmux_.empty()) << "tmux is missing; scripts/setup.sh --tests installs it";
  }

  // Runs migra on a fresh data file up to the key wait, then sends the keys.
  // Returns the data file afterwards; the screen migra left and its exit
  // status go to the arguments.
  // On a pane of `rows` rows; the screen at the key wait goes to `at_key`
  // when given.
  std::string run_with_keys(const std::vector<std::string>& keys,
                            std::vector<std::string>& final_screen, std::optional<int>& status,
                            int rows = 25, std::vector<std::string>* at_key = nullptr) {
    ScratchDir dir;
    testing::write_file(dir.file("KIVOTA.DAT"), data_file());
    TmuxSession tmux(tmux_, dir, rows);
    EXPECT_TRUE(tmux.wait_until([&] { return tmux.row(5) == kPrompt; }))
        << ::testing::PrintToString(tmux.screen());
    if (at_key) *at_key = tmux.screen();
    for (const std::string& key : keys) tmux.send_key(key);
    EXPECT_TRUE(tmux.wait_until([&] { return tmux.exit_status().has_value(); }))
        << ::testing::PrintToString(tmux.screen());
    final_screen = tmux.screen();
    status = tmux.exit_status();
    last_directory_ = dir.path();
    return testing::read_file(dir.file("KIVOTA.DAT"));
  }

  // The last screen: the sign-off, then the closing line that names the
  // directory of the last run and `outcome` (wrapped at the 80th column),
  // and nothing else.
  void expect_signed_off(const std::vector<std::string>& screen, std::optional<int> status,
                         const std::string& outcome, size_t rows_of_pane = 25) const {
    ASSERT_EQ(screen.size(), rows_of_pane);
    EXPECT_EQ(screen[0], kSignOff) << ::testing::PrintToString(screen);
    const std::string closing = "migra: " + last_directory_ + ": " + outcome;
    const size_t rows = (closing.size() + 79) / 80;
    std::string shown;
    for (size_t i = 1; i <= rows; ++i) shown += screen[i];
    EXPECT_EQ(shown, closing) << ::testing::PrintToString(screen);
    for (size_t i = 1 + rows; i < screen.size(); ++i) EXPECT_EQ(screen[i], "") << i + 1;
    EXPECT_EQ(status, 0);
  }

  std::string tmux_;
  std::string last_directory_;
};

TEST_F(TmuxRunTest, KeysOtherThanYEndTheRunUntouched) {
  // Ctrl-C is a key with code 3 here, not a signal: it ends the run like
  // any other key that is not Y, through the sign-off and with status 0.
  for (const char* key : {"F1", "Escape", "Enter", "Space", "C-c"}) {
    SCOPED_TRACE(key);
    std::vector<std::string> screen;
    std::optional<int> status;
    EXPECT_EQ(run_with_keys({key}, screen, status), data_file());
    expect_signed_off(screen, status, "left unchanged (the answer was not Y)");
  }
}

// A pane of 80 by 24, the size most terminal windows open at, shows the
// screen exactly as one of 80 by 25 does, every row below the introduction
// blank; Y converts.
TEST_F(TmuxRunTest, PaneOf80By24ShowsTheScreenAsOf80By25AndYConverts) {
  std::vector<std::string> at_key, screen;
  std::optional<int> status;
  EXPECT_NE(run_with_keys({"y"}, screen, status, 24, &at_key), data_file());
  std::vector<std::string> want = testing::kIntroductionRows;
  want.resize(24);  // blank below
  EXPECT_EQ(at_key, want);
  expect_signed_off(screen, status, "converted 3 lines; the old data is in kivota.OLD", 24);
}

// A pane of 39 by 24, too small for the screen: the line on standard error
// that says so, in one row, then the texts as lines, each row ended at a
// blank (no word split at the pane's edge), the progress counting in place
// on one row; Y converts.
TEST_F(TmuxRunTest, PaneOf39By24GetsTheTextsAsLinesBrokenAtBlanksAndYConverts) {
  ScratchDir dir;
  testing::write_file(dir.file("KIVOTA.DAT"), data_file());
  TmuxSession tmux(tmux_, dir, 24, 39);
  const std::string told = testing::too_small_line("terminal", 39, 24);
  ASSERT_LE(told.size(), 40u);  // one row, its line end aside
  std::vector<std::string> want = testing::broken_at_blanks(told + testing::kIntroduction, 39);
  EXPECT_TRUE(tmux.wait_until([&] {
    const std::vector<std::string> shown = tmux.screen();
    return shown.size() >= want.size() && std::equal(want.begin(), want.end(), shown.begin());
  })) << ::testing::PrintToString(tmux.screen());
  tmux.send_key("y");
  EXPECT_TRUE(tmux.wait_until([&] { return tmux.exit_status().has_value(); }))
      << ::testing::PrintToString(tmux.screen());
  EXPECT_EQ(tmux.exit_status(), 0);
  const std::vector<std::string> shown = tmux.screen();
  ASSERT_EQ(shown.size(), 24u);
  const std::string closing =
      "migra: " + dir.path() + ": converted 3 lines; the old data is in kivota.OLD\n";
  want =
      testing::broken_at_blanks(told + testing::kIntroduction + testing::kCopied + "working  3 " +
                                    testing::kCompletion + kSignOff + "\r\n" + closing,
                                39);
  // The last rows, as many as the pane shows, then blank ones below.
  if (want.size() > shown.size()) want.erase(want.begin(), want.end() - 24);
  want.resize(shown.size());
  EXPECT_EQ(shown, want);
  EXPECT_EQ(testing::read_file(dir.file("KIVOTA.DAT")).size(), 3u * 272u);
}

// The last screen of a conversion differs from that of any other key only
// in the closing line, which says what was done.
TEST_F(TmuxRunTest, TheClosingLineTellsAConversionFromAnAnswerOfNo) {
  std::vector<std::string> screen;
  std::optional<int> status;
  EXPECT_NE(run_with_keys({"y"}, screen, status), data_file());
  const size_t lines = data_file().size() / 244;
  expect_signed_off(screen, status,
                    "converted " + std::to_string(lines) + " lines; the old data is in kivota.OLD");
}

}  // namespace
}  // namespace migra
