// The program's entry on a POSIX host: wires the host and the terminal to the
// run-time and runs the conversion.
//
// The start goes in this order: the standard descriptors and SIGXFSZ; the
// command line; the host and its drive table; then, as on every host
// (platform/common/host_run.h), the system checks, the program's signal
// handling (which ignores the break keys), the terminal, the memory checks
// and the run.
// Every end after the signal handling has been taken over puts it back.
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "conversion/run.h"
#include "platform/common/command_line.h"
#include "platform/common/data_file_lock.h"
#include "platform/common/host_run.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/process_start.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/terminal/console_devices.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/usage.h"
#include "platform/posix/write_all.h"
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
    // Nothing more can be said where this line cannot be written.
    migra::posix::write_all(STDERR_FILENO, "migra: " + message + "\n");
    return 255;
  }

  // On SIGTERM or SIGHUP a half-written replacement is removed (the data
  // file stays whole) and the terminal is put back.
  migra::posix::ProgramSignals signals;
  const int status =
      migra::common::run_on_host(
          migra::common::services_of(*host),
          {migra::posix::remove_pending_files, migra::terminal::restore_terminal_signal_safe},
          signals, {migra::terminal::open_console_devices, migra::terminal::tell_too_small},
          command_line.options, migra::run_conversion)
          .status;
  // Error 70's report says only "Permission denied": who holds the lock is
  // told on standard error, once the terminal is put back.
  if (const std::optional<std::string> line =
          migra::common::lock_refusal_line(host->posix_directories().lock_refusal())) {
    migra::posix::write_all(STDERR_FILENO, *line);
  }
  return status;
}
