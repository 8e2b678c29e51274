#include "platform/posix/terminal/console_devices.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/common/headless_display.h"
#include "platform/common/no_color.h"
#include "platform/common/screen_size.h"
#include "platform/posix/terminal/terminal_display.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/terminal/tty_keyboard.h"
#include "platform/posix/write_all.h"

namespace migra::terminal {

namespace {

// The screen of a terminal that cannot address the cursor: 80 by 25 cells
// that show nothing, whatever the terminal's size, as with no terminal. The
// terminal's modes are still handed to another program and taken back, and
// put back at the end.
class LineOutputDisplay : public common::HeadlessDisplay {
 public:
  explicit LineOutputDisplay(std::shared_ptr<TerminalSession> session)
      : session_(std::move(session)) {}
  void step_aside() override { session_->step_aside(); }
  ScreenAfterChild take_back() override {
    session_->take_back();
    return {};
  }
  void restore() override { session_->restore(); }

 private:
  std::shared_ptr<TerminalSession> session_;
};

}  // namespace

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
  const char* term_value = std::getenv("TERM");
  const std::string_view term = term_value ? std::string_view(term_value) : std::string_view();
  devices.line_output = !term_addresses_cursor(term);
  if (!devices.line_output) {
    // Measured before the terminal is put in raw mode or asked anything.
    const std::optional<common::ScreenSize> size = controlling_terminal_size();
    if (size && common::screen_too_small(size->columns, size->rows)) {
      devices.too_small = size;
      common::use_no_console(devices);
      return devices;
    }
  }
  TerminalSession::Options options;
  options.ask_cursor = !devices.line_output;
  std::shared_ptr<TerminalSession> session = TerminalSession::open_controlling(options);
  if (!session) {
    // No terminal: redirected output, which is lines already.
    devices.line_output = false;
    common::use_no_console(devices);
    return devices;
  }
  if (devices.line_output) {
    devices.display = std::make_unique<LineOutputDisplay>(session);
  } else {
    devices.display = std::make_unique<TerminalDisplay>(session, !common::no_color_asked());
  }
  devices.keyboard = std::make_unique<TtyKeyboard>(session, family_from_term(term));
  devices.on_console = true;
  return devices;
}

std::optional<int> refuse_too_small(const ConsoleDevices& devices) {
  const std::optional<std::string> line = common::too_small_line(devices, "terminal");
  if (!line) return std::nullopt;
  // A refusal that cannot be written is told by the status alone.
  posix::write_all(STDERR_FILENO, *line);
  return common::kScreenTooSmallStatus;
}

}  // namespace migra::terminal
