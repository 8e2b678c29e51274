#include "platform/posix/terminal/console_devices.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/common/headless_display.h"
#include "platform/common/no_color.h"
#include "platform/common/screen_size.h"
#include "platform/common/terminal_lines.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/terminal/tty_keyboard.h"
#include "platform/posix/write_all.h"

namespace migra::terminal {

bool term_addresses_cursor(std::string_view term) {
  // Terminal types whose description has no cursor addressing. A few
  // names, not the terminal database: any other type is taken to be a
  // VT/ECMA-48 terminal.
  static constexpr std::string_view kNoCursorAddressing[] = {
      "dumb", "unknown", "emacs", "glasstty", "vanilla", "lpr", "printer"};
  if (term.empty() || term.starts_with("dumb-")) return false;
  for (std::string_view name : kNoCursorAddressing) {
    if (term == name) return false;
  }
  return true;
}

ConsoleDevices open_console_devices() {
  ConsoleDevices devices;
  if (posix::in_background_of_terminal()) {
    // Another process group has the terminal: changing its modes or asking
    // it anything would stop the run. It runs as with no terminal, its texts
    // as lines wherever standard output goes.
    common::use_no_console(devices);
    devices.line_output = true;
    return devices;
  }
  const char* term_value = std::getenv("TERM");
  const std::string_view term = term_value ? std::string_view(term_value) : std::string_view();
  devices.line_output = !term_addresses_cursor(term);
  if (!devices.line_output) {
    // Measured before the terminal is put in raw mode or asked anything: a
    // terminal too small to draw on gets the texts as lines, and is asked
    // nothing.
    const std::optional<common::ScreenSize> size = controlling_terminal_size();
    if (size && common::screen_too_small(size->columns, size->rows, common::kMinimumTerminalRows)) {
      devices.too_small = size;
      devices.line_output = true;
      devices.line_columns = [columns = size->columns] { return columns; };
    }
  }
  TerminalSession::Options options;
  options.ask_cursor = !devices.line_output;
  std::shared_ptr<TerminalSession> session = TerminalSession::open_controlling(options);
  if (!session) {
    // No terminal: redirected output, which is lines already.
    devices.line_output = false;
    devices.too_small.reset();
    devices.line_columns = nullptr;
    common::use_no_console(devices);
    return devices;
  }
  if (devices.line_output) {
    devices.display = std::make_unique<common::LineOutputDisplay<TerminalSession>>(session);
  } else {
    auto display = std::make_unique<TerminalDisplay>(session, !common::no_color_asked());
    const TerminalDisplay* shown = display.get();
    devices.line_columns = [shown] { return shown->line_columns(); };
    devices.display = std::move(display);
  }
  devices.keyboard = std::make_unique<TtyKeyboard>(session, family_from_term(term));
  devices.on_console = true;
  return devices;
}

std::string lines_for_terminal(int fd, std::string_view text) {
  // A terminal that cannot address the cursor gets its lines as redirected
  // output has them, whatever its size.
  const char* term = std::getenv("TERM");
  const std::optional<common::ScreenSize> size =
      ::isatty(fd) && term_addresses_cursor(term ? term : "") ? terminal_size(fd) : std::nullopt;
  if (!size || !common::screen_too_small(size->columns, size->rows, common::kMinimumTerminalRows)) {
    return std::string(text);
  }
  std::string out;
  common::TerminalLines lines(size->columns, [&out](std::string_view bytes) { out += bytes; });
  lines.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return out;
}

void tell_too_small(common::ScreenSize size) {
  // A line that cannot be written is left out: the run goes on as lines.
  posix::write_all(STDERR_FILENO, common::too_small_line("terminal", size));
}

}  // namespace migra::terminal
