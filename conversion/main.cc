// The program's entry: wires the POSIX host and the terminal to the run-time
// and runs the conversion.
#include <signal.h>
#include <unistd.h>

#include <string>

#include "conversion/run.h"
#include "platform/posix/posix_environment.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/replacement_registry.h"
#include "platform/terminal/terminal_console.h"
#include "platform/terminal/terminal_session.h"
#include "runtime/termination.h"

namespace {

// SIGTERM and SIGHUP: the terminal is put back, a half-written replacement is
// removed (the data file stays whole), and the program ends by the signal.
extern "C" void on_termination_signal(int sig) {
  migra::posix::remove_pending_replacements_signal_safe();
  migra::terminal::restore_terminal_signal_safe();
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_signal_handlers() {
  // The break keys never stop the program.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  // A closed pipe on standard output goes unnoticed, as a failed write does.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int, char**, char** envp) {
  std::string message;
  std::unique_ptr<migra::posix::PosixHost> host =
      migra::posix::make_posix_host(envp, migra::posix::executable_directory(), message);
  if (!host) {
    const std::string line = "migra: " + message + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
      // Nothing more can be said.
    }
    return 255;
  }
  install_signal_handlers();
  migra::terminal::ConsoleDevices devices = migra::terminal::open_console_devices();
  migra::Runtime rt(migra::Host{host->files(), host->directories(), host->environment(),
                                host->streams(), *devices.display, *devices.keyboard});
  return migra::run_program(rt, migra::run_conversion);
}
