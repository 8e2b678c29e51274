// The program's entry on a POSIX host: wires the host and the terminal to the
// run-time and runs the conversion.
//
// The start goes in this order: the standard descriptors and SIGXFSZ; the
// host and its drive table; the system checks (version, stack, floating
// point); the program's signal handling, which ignores the break keys; the
// console; the memory checks; then the run.
// Every end after the signal handling has been taken over puts it back.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "conversion/run.h"
#include "platform/common/command_line.h"
#include "platform/common/console_streams.h"
#include "platform/common/startup_facts.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/process_start.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/terminal/console_devices.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/usage.h"
#include "runtime/startup.h"
#include "runtime/termination.h"

int main(int argc, char** argv, char** envp) {
  migra::posix::prepare_process();
  // Help, version and an unknown option are answered before anything else
  // happens.
  const migra::common::CommandLine command_line = migra::common::read_command_line(
      migra::posix::argument_words(argc, argv), migra::common::Conventions::kPosix);
  if (std::optional<int> status = migra::posix::answer_command_line(command_line)) return *status;
  // Where the host does not tell the executable's path, its name as started
  // finds the bundled interpreter beside it.
  migra::posix::note_program_name(argc > 0 ? argv[0] : nullptr);

  std::string message;
  std::unique_ptr<migra::posix::PosixHost> host =
      migra::posix::make_host(envp, migra::posix::executable_directory(), message);
  if (!host) {
    const std::string line = "migra: " + message + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
      // Nothing more can be said.
    }
    return 255;
  }

  migra::common::HostStartupFacts facts;
  if (std::optional<int> status = migra::check_system(facts, host->streams())) return *status;

  // On SIGTERM or SIGHUP a half-written replacement is removed (the data
  // file stays whole) and the terminal is put back.
  migra::posix::add_termination_cleanup(migra::posix::remove_pending_files);
  migra::posix::add_termination_cleanup(migra::terminal::restore_terminal_signal_safe);
  migra::posix::ProgramSignals signals;
  signals.take_over();

  migra::terminal::ConsoleDevices devices = migra::terminal::open_console_devices();
  if (std::optional<int> status = migra::terminal::refuse_too_small(devices)) {
    signals.put_back();
    return *status;
  }
  if (std::optional<int> status =
          migra::check_memory(facts, host->streams(), devices.display.get())) {
    devices.display->restore();
    devices.keyboard->restore();
    signals.put_back();
    return *status;
  }

  // Standard input is the terminal, but the terminal could not be taken over
  // for the keyboard: keys are then read from standard input as bytes, as
  // when it is redirected, rather than waited for from a keyboard that has none.
  // On a terminal that cannot address the cursor, text goes out as lines.
  migra::common::ConsoleStreams streams(host->streams(), !devices.on_console,
                                        devices.line_output);
  migra::Runtime rt(migra::Host{host->files(), host->directories(), host->environment(), streams,
                                *devices.display, *devices.keyboard, host->programs()},
                    command_line.options);
  return migra::run_program(rt, migra::run_conversion, signals);
}
