/*
 * Collects a child program's raw output in one growing buffer that a test can wait on. Arriving
 * bytes go through take(), which appends them and, on a terminal, answers cursor queries;
 * wait_for_output() searches the same buffer. The /proc helpers poll a process's kernel state
 * instead.
 */
#include "tests/support/live_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "tests/support/test_support.h"

namespace migra::testing {

namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorReply = "\x1b[1;1R";

std::optional<std::pair<int, int>> size_of(const ProcessSpec& spec) {
  if (!spec.terminal) return std::nullopt;
  return std::pair<int, int>(spec.columns, spec.rows);
}

}  // namespace

LiveProcess::LiveProcess(const ProcessSpec& spec) : ChildSession(size_of(spec), kWait) {
  // A program that has died makes a write to its input fail, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  start(spec);
}

void LiveProcess::take(std::string_view bytes) {
  // The old length bounds the search below: with 10 bytes held it starts at 7, so a query split
  // across two reads is found, and one that ended at byte 9 is not answered twice.
  const size_t before = output_.size();
  output_.append(bytes);
  if (!terminal()) return;
  // Answer the cursor position query as a terminal would.
  const size_t from = before >= kCursorQuery.size() ? before - kCursorQuery.size() + 1 : 0;
  for (size_t at = output_.find(kCursorQuery, from); at != std::string::npos;
       at = output_.find(kCursorQuery, at + 1)) {
    write_input(kCursorReply);
  }
}

bool LiveProcess::wait_for_output(std::string_view text, size_t from,
                                  std::chrono::milliseconds limit) {
  return wait_until(
      [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; },
      limit);
}

std::string read_proc_file(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string contents;
  if (fd.get() < 0) return contents;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // An error drops what was already read, so a partial file is not returned as whole.
    if (n < 0) return {};
    if (n == 0) return contents;
    contents.append(buffer, static_cast<size_t>(n));
  }
}

bool wait_until_in(pid_t pid, const std::string& where, std::chrono::milliseconds limit) {
  const std::string path = "/proc/" + std::to_string(pid) + "/wchan";
  // An unreadable wchan reads as empty, which matches no non-empty name, so polling goes on.
  return poll_until([&] { return read_proc_file(path).find(where) != std::string::npos; }, limit,
                    std::chrono::milliseconds(2));
}

}  // namespace migra::testing
