// The program's entry on Windows: wires the Windows host and its console to
// the run-time and runs the conversion.
//
// The command line is answered first (help, version, an unknown option).
// The start then goes in this order: the host; then, as on every host
// (platform/common/host_run.h), the system checks, the console control
// handler (which keeps the break keys from ending the program), the console,
// the memory checks and the run.
// Every end puts the console and the control handling back; in a console
// window of its own the last screen then stays until a key is pressed, with
// the line that says how the run ended below it; then that line goes to
// standard error; the exit status goes to the system through ExitProcess.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/check.h"
#include "conversion/restore.h"
#include "conversion/run.h"
#include "platform/common/command_line.h"
#include "platform/common/host_run.h"
#include "platform/windows/console/console_devices.h"
#include "platform/windows/console/console_session.h"
#include "platform/windows/console/last_screen.h"
#include "platform/windows/control_events.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/text.h"
#include "platform/windows/usage.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_streams.h"
#include "runtime/startup.h"
#include "runtime/termination.h"

namespace {

using migra::common::PathKind;

PathKind path_kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(migra::windows::wide_from_utf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::kOther;
  return PathKind::kFile;
}

// The name of an entry "NAME=value", in capitals, as Windows compares names.
bool names_kivota(const std::wstring& entry) {
  const size_t equals = entry.find(L'=', 1);
  if (equals != 6) return false;
  return CompareStringOrdinal(entry.data(), 6, L"KIVOTA", 6, TRUE) == CSTR_EQUAL;
}

// The process environment, with KIVOTA naming `directory` when one is
// given: a directory argument is read exactly as KIVOTA would be, its name
// as the system gave it included.
std::vector<std::wstring> environment_for(const std::string* directory) {
  std::vector<std::wstring> entries = migra::windows::WindowsEnvironment::process_entries();
  if (directory == nullptr) return entries;
  std::erase_if(entries, names_kivota);
  entries.insert(entries.begin(), L"KIVOTA=" + migra::windows::wide_from_utf8(
                                                   migra::common::kivota_for(*directory)));
  return entries;
}

// KIVOTA's value, as the system gives it; empty where there is none.
std::string kivota_value(const std::vector<std::wstring>& environment) {
  for (const std::wstring& entry : environment) {
    if (names_kivota(entry)) return migra::windows::utf8_from_wide(entry.substr(7));
  }
  return {};
}

std::string current_directory() {
  std::wstring cwd(MAX_PATH + 1, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (length > cwd.size()) {
    cwd.resize(length);
    length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  if (length == 0 || length > cwd.size()) return ".";
  cwd.resize(length);
  return migra::windows::utf8_from_wide(cwd);
}

// The run with the options of the command line, over `environment`, in
// `directory` as named on the command line (or none);
// `ended_in_key_wait` tells whether it ended waiting for a key after a fatal
// report, `closing` what the closing line says.
int run(const migra::RunOptions& options, std::vector<std::wstring> environment,
        const std::string* directory, bool& ended_in_key_wait, migra::common::Closing& closing) {
  closing.mode = options.mode;
  closing.named = directory != nullptr ? *directory : kivota_value(environment);
  std::unique_ptr<migra::windows::WindowsHost> host =
      migra::windows::make_host(migra::windows::WindowsEnvironment(std::move(environment)));

  // On a console close, log-off or shut-down a half-written new file is
  // removed (the data file stays whole) and the console is put back.
  migra::windows::ControlEvents events;
  migra::common::RunEnd end;
  switch (options.mode) {
    case migra::RunMode::kConvert:
      end = migra::common::run_on_host(
          migra::common::services_of(*host),
          {migra::windows::remove_pending_files, migra::windows::restore_console_from_handler},
          events, {migra::windows::open_console_devices, migra::windows::tell_too_small}, options,
          migra::run_conversion);
      break;
    case migra::RunMode::kCheck:
      end = migra::common::run_without_console(migra::common::services_of(*host), {}, events,
                                               options, migra::run_check);
      break;
    case migra::RunMode::kRestore:
      end = migra::common::run_without_console(migra::common::services_of(*host),
                                               {migra::windows::remove_pending_files}, events,
                                               options, migra::run_restore);
      break;
  }
  ended_in_key_wait = end.ended_in_key_wait;
  closing.status = end.status;
  closing.outcome = end.outcome;
  closing.named_directory = end.named_directory;
  closing.current = current_directory();
  return end.status;
}

// Writes the closing line where it goes; false when it could not be written
// where it is the answer.
bool close_run(const migra::common::Closing& closing, bool quiet) {
  return migra::common::write_closing_line(
      closing, quiet, [](migra::common::AnswerStream stream, const std::string& text) {
        return migra::windows::write_text(
            GetStdHandle(stream == migra::common::AnswerStream::kOutput ? STD_OUTPUT_HANDLE
                                                                        : STD_ERROR_HANDLE),
            text);
      });
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Whether the console window was made for this program alone, as it is
  // started: by double-click, not from cmd.exe.
  const DWORD on_console = migra::windows::processes_on_console();
  migra::common::CommandLine command_line = migra::common::read_command_line(
      migra::windows::argument_words(argc, argv), migra::common::Conventions::kWindows);
  migra::common::settle_directories(command_line, migra::common::Conventions::kWindows, path_kind);
  const std::optional<int> answered = migra::windows::answer_command_line(command_line);
  migra::RunOptions options = command_line.options;
  const std::vector<std::string>& directories = command_line.directories;
  options.directory_given = !directories.empty();
  options.windows_options = true;
  if (!answered && options.mode == migra::RunMode::kCheck && directories.size() > 1) {
    // A look at several directories: each as if it were the only one, from
    // the current directory the program started in; the worst status.
    std::wstring start(MAX_PATH + 1, L'\0');
    start.resize(GetCurrentDirectoryW(static_cast<DWORD>(start.size()), start.data()));
    int worst = 0;
    for (const std::string& directory : directories) {
      bool ended_in_key_wait = false;
      migra::common::Closing closing;
      const int status =
          run(options, environment_for(&directory), &directory, ended_in_key_wait, closing);
      if (!close_run(closing, command_line.quiet)) ExitProcess(255);
      worst = std::max(worst, status);
      if (!start.empty()) SetCurrentDirectoryW(start.c_str());
    }
    ExitProcess(static_cast<UINT>(worst));
  }

  const std::string* directory = directories.empty() ? nullptr : &directories.front();
  bool ended_in_key_wait = false;
  migra::common::Closing closing;
  const int status =
      answered ? *answered
               : run(options, environment_for(directory), directory, ended_in_key_wait, closing);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string said = migra::common::said_closing_line(closing, command_line.quiet);
  if ((answered || options.mode == migra::RunMode::kConvert) &&
      migra::windows::holds_last_screen(on_console, migra::windows::is_console_handle(input),
                                        migra::windows::is_console_handle(output),
                                        ended_in_key_wait, !said.empty())) {
    migra::windows::hold_last_screen(input, output, said);
  }
  // Said where it goes once the console is put back and the window let go
  // (in the held window it has been shown already).
  ExitProcess(static_cast<UINT>(close_run(closing, command_line.quiet) ? status : 255));
}
