// The end of every start of a run, on every host, in this order: the system
// checks (version, stack, floating point); the termination cleanups and the
// system settings that keep the break keys from ending the program; the
// console; the memory checks; the standard streams as the console takes them,
// the run-time over the host's services and its console, and the run.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/console_devices.h"
#include "runtime/runtime.h"
#include "runtime/startup.h"
#include "runtime/system.h"
#include "runtime/termination.h"

namespace migra::app {

// The system services of a host, as every host gives them.
struct HostServices {
  FileSystem& files;
  Directories& directories;
  Environment& environment;
  StandardStreams& streams;
  Programs& programs;
};

// The services of `host` (a PosixHost, a WindowsHost).
template <typename AnyHost>
HostServices services_of(AnyHost& host) {
  return {host.files(), host.directories(), host.environment(), host.streams(), host.programs()};
}

// What a termination (a signal, a console close) runs before the program
// ends, in this order: each must be safe in a signal handler.
using TerminationCleanups = std::initializer_list<void (*)()>;

// A host's console: how its devices are opened, and how the one line on
// standard error is written that tells why a console too small to draw on
// gets its texts as lines.
struct HostConsole {
  common::ConsoleDevices (*open)();
  void (*tell_too_small)(common::ScreenSize size);
};

// The closing line's outcome with the new files that the run let go but
// could not remove named, and what to do about them: a run leaves no file of
// its own unless it says so. Each name is ASCII but for its target's.
std::string with_new_files_left(std::string outcome, const std::vector<Bytes>& left);

// How a run ended: its exit status, and whether it ended waiting for a key
// after a fatal report.
struct RunEnd {
  int status = 0;
  bool ended_in_key_wait = false;
  // What the run said about how it ended (Runtime::outcome), with the new
  // files it could not remove (with_new_files_left).
  std::string outcome;
  // What became of the directory KIVOTA names (Runtime::named_directory).
  NamedDirectory named_directory = NamedDirectory::kUsed;
};

// Checks the system, registers `cleanups`, takes `settings` over, opens
// `console` and runs `main_program` with `options` on `host` and the console.
// A failed check ends the start with its status. A console too small to draw
// on gets line output, told on standard error when standard output is the
// console (redirected output is lines anyway).
// `settings` and the console are put back at every end after the take-over.
RunEnd run_on_host(HostServices host, TerminationCleanups cleanups, SystemSettings& settings,
                   HostConsole console, const RunOptions& options, const MainProgram& main_program);

// Runs `main_program` with `options` on `host` without a console: nothing is
// shown and no key is read (a look, a restore). The checks, the cleanups and
// `settings` are as for run_on_host.
RunEnd run_without_console(HostServices host, TerminationCleanups cleanups,
                           SystemSettings& settings, const RunOptions& options,
                           const MainProgram& main_program);

}  // namespace migra::app
