// The program's entry on Windows: wires the Windows host and its console to
// the run-time and runs the conversion.
//
// The start goes in this order: the host; the system checks (version, stack,
// floating point); the console control handler, which keeps the break keys
// from ending the program; the console; the memory checks; then the run.
// Every end puts the console and the control handling back, and the exit
// status goes to the system through ExitProcess.
#include <windows.h>

#include <memory>
#include <optional>

#include "conversion/run.h"
#include "platform/common/console_streams.h"
#include "platform/common/startup_facts.h"
#include "platform/windows/console_devices.h"
#include "platform/windows/console_session.h"
#include "platform/windows/control_events.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/windows_host.h"
#include "runtime/startup.h"
#include "runtime/termination.h"

namespace {

int run() {
  std::unique_ptr<migra::windows::WindowsHost> host = migra::windows::WindowsHost::from_process();

  migra::common::HostStartupFacts facts;
  if (std::optional<int> status = migra::check_system(facts, host->streams())) return *status;

  // On a console close, log-off or shut-down a half-written new file is
  // removed (the data file stays whole) and the console is put back.
  migra::windows::add_termination_cleanup(migra::windows::remove_pending_files);
  migra::windows::add_termination_cleanup(migra::windows::restore_console_from_handler);
  migra::windows::ControlEvents events;
  events.take_over();

  migra::windows::ConsoleDevices devices = migra::windows::open_console_devices();
  if (std::optional<int> status = migra::windows::refuse_too_small(devices)) {
    events.put_back();
    return *status;
  }
  if (std::optional<int> status = migra::check_memory(facts, host->streams())) {
    devices.display->restore();
    devices.keyboard->restore();
    events.put_back();
    return *status;
  }

  // Standard input is the console, but the console could not be taken over
  // for the keyboard: keys are then read from standard input as bytes, as
  // when it is redirected.
  migra::common::ConsoleStreams streams(host->streams(), !devices.on_console, false);
  migra::Runtime rt(migra::Host{host->files(), host->directories(), host->environment(), streams,
                                *devices.display, *devices.keyboard, host->programs()});
  return migra::run_program(rt, migra::run_conversion, events);
}

}  // namespace

int main() { ExitProcess(static_cast<UINT>(run())); }
