// The console on a terminal: the bytes a full screen of scrolling text costs
// on the terminal display, and the processor time of the key wait while no
// key comes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/common/headless_display.h"
#include "platform/common/no_keyboard.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/terminal/tty_keyboard.h"
#include "runtime/console.h"

namespace migra {
namespace {

// Both standard handles are the console.
class ConsoleStreams : public StandardStreams {
 public:
  bool input_is_console() override { return true; }
  bool output_is_console() override { return true; }
  bool read_input_byte(uint8_t&) override { return false; }
  void write_output(const uint8_t*, size_t) override {}
};

// A line of a full row: ASCII text, or box-drawing characters (three bytes
// each in UTF-8).
std::string full_row(int columns, bool box_drawing, int n) {
  std::string row;
  for (int c = 0; c < columns; ++c) {
    row +=
        box_drawing ? static_cast<char>(c % 2 ? 196 : 197) : static_cast<char>('A' + (c + n) % 26);
  }
  return row;
}

// Prints R-1 full rows per screen, each ending in a line end, so that every
// row scrolls the text area once the screen is full.
void BM_ScrollingScreen(benchmark::State& state) {
  const bool box_drawing = state.range(0) != 0;
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  size_t bytes = 0;
  size_t writes = 0;
  {
    terminal::TerminalDisplay display(sink, 80, 25, Position{1, 1},
                                      [&](int fd, const void* data, size_t n) {
                                        bytes += n;
                                        ++writes;
                                        return ::write(fd, data, n);
                                      });
    common::NoKeyboard keyboard;
    ConsoleStreams streams;
    Console console(display, keyboard, streams);
    std::vector<Text> rows;
    for (int i = 0; i < 24; ++i) rows.emplace_back(full_row(80, box_drawing, i));
    bytes = writes = 0;
    for (auto _ : state) {
      for (const Text& row : rows) console.print_line(row);
    }
  }
  state.counters["bytes_per_screen"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.counters["writes_per_screen"] =
      benchmark::Counter(static_cast<double>(writes) / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  ::close(sink);
}
BENCHMARK(BM_ScrollingScreen)->Arg(0)->Arg(1)->ArgName("box_drawing");

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

constexpr std::chrono::seconds kIdle{3};

// Polls the console for keys for a few seconds with none typed, as the
// conversion run's key wait does, and reports the processor time it took.
void poll_idle(benchmark::State& state, Console& console) {
  for (auto _ : state) {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    long polls = 0;
    while (std::chrono::steady_clock::now() - start < kIdle) {
      if (!console.poll_key().empty()) state.SkipWithError("a key came");
      ++polls;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    state.counters["cpu_ms"] = cpu * 1e3;
    state.counters["cpu_ms_per_s"] = cpu * 1e3 / wall;
    state.counters["polls_per_s"] = static_cast<double>(polls) / wall;
  }
}

// On a pseudo-terminal, through the terminal session, display and keyboard.
void BM_KeyWaitIdleOnTerminal(benchmark::State& state) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // The terminal answers the cursor position query.
  std::thread terminal([master] {
    std::string seen;
    char buf[256];
    while (seen.find("\x1b[6n") == std::string::npos) {
      pollfd pfd{master, POLLIN, 0};
      if (::poll(&pfd, 1, 2000) <= 0) return;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return;
      seen.append(buf, static_cast<size_t>(n));
    }
    if (::write(master, "\x1b[1;1R", 6) != 6) return;
  });
  std::shared_ptr<terminal::TerminalSession> session =
      terminal::TerminalSession::open_fd(slave, false);
  terminal.join();
  if (!session) {
    state.SkipWithError("no terminal session");
  } else {
    terminal::TerminalDisplay display(session);
    terminal::TtyKeyboard keyboard(session, terminal::TerminalFamily::kXterm);
    ConsoleStreams streams;
    Console console(display, keyboard, streams);
    poll_idle(state, console);
    session->restore();
  }
  session.reset();
  ::close(slave);
  ::close(master);
}
BENCHMARK(BM_KeyWaitIdleOnTerminal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without a terminal: the headless display and a keyboard without keys.
void BM_KeyWaitIdleHeadless(benchmark::State& state) {
  common::HeadlessDisplay display;
  common::NoKeyboard keyboard;
  ConsoleStreams streams;
  Console console(display, keyboard, streams);
  poll_idle(state, console);
}
BENCHMARK(BM_KeyWaitIdleHeadless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace migra
