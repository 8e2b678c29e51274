// The program's entry on Windows: wires the Windows host and its console to
// the run-time and runs the conversion.
//
// The command line is answered first (help, version, an unknown option).
// The start then goes in this order: the host; then, as on every host
// (platform/common/host_run.h), the system checks, the console control
// handler (which keeps the break keys from ending the program), the console,
// the memory checks and the run.
// Every end puts the console and the control handling back; in a console
// window of its own the last screen then stays until a key is pressed; the
// exit status goes to the system through ExitProcess.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "conversion/run.h"
#include "platform/common/command_line.h"
#include "platform/common/data_file_lock.h"
#include "platform/common/host_run.h"
#include "platform/windows/console/console_devices.h"
#include "platform/windows/console/console_session.h"
#include "platform/windows/console/last_screen.h"
#include "platform/windows/control_events.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/usage.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_streams.h"
#include "runtime/startup.h"
#include "runtime/termination.h"

namespace {

// The run with the options of the command line; `ended_in_key_wait` tells
// whether it ended waiting for a key after a fatal report.
int run(migra::RunOptions options, bool& ended_in_key_wait) {
  std::unique_ptr<migra::windows::WindowsHost> host = migra::windows::make_host();

  // On a console close, log-off or shut-down a half-written new file is
  // removed (the data file stays whole) and the console is put back.
  migra::windows::ControlEvents events;
  const migra::common::RunEnd end = migra::common::run_on_host(
      migra::common::services_of(*host),
      {migra::windows::remove_pending_files, migra::windows::restore_console_from_handler}, events,
      {migra::windows::open_console_devices, migra::windows::tell_too_small}, options,
      migra::run_conversion);
  ended_in_key_wait = end.ended_in_key_wait;
  // Error 70's report says only "Permission denied": who holds the lock is
  // told on standard error, once the console is put back.
  if (const std::optional<std::string> line =
          migra::common::lock_refusal_line(host->windows_directories().lock_refusal())) {
    migra::windows::write_text(GetStdHandle(STD_ERROR_HANDLE), *line);
  }
  return end.status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Whether the console window was made for this program alone, as it is
  // started: by double-click, not from cmd.exe.
  const DWORD on_console = migra::windows::processes_on_console();
  const migra::common::CommandLine command_line = migra::common::read_command_line(
      migra::windows::argument_words(argc, argv), migra::common::Conventions::kWindows);
  bool ended_in_key_wait = false;
  const std::optional<int> answered = migra::windows::answer_command_line(command_line);
  const int status = answered ? *answered : run(command_line.options, ended_in_key_wait);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (migra::windows::holds_last_screen(
          on_console, migra::windows::is_console_handle(input),
          migra::windows::is_console_handle(GetStdHandle(STD_OUTPUT_HANDLE)), ended_in_key_wait)) {
    migra::windows::hold_last_screen(input);
  }
  ExitProcess(static_cast<UINT>(status));
}
