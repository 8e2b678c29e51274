#include "platform/windows/windows_start.h"

#include <vector>

#include "platform/windows/console/console_devices.h"
#include "platform/windows/console/console_session.h"
#include "platform/windows/console/last_screen.h"
#include "platform/windows/control_events.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/text.h"
#include "platform/windows/usage.h"
#include "platform/windows/windows_host.h"
#include "platform/windows/windows_streams.h"

namespace migra::windows {

namespace {

// The name of an entry "NAME=value", in capitals, as Windows compares names.
bool names_kivota(const std::wstring& entry) {
  const size_t equals = entry.find(L'=', 1);
  if (equals != 6) return false;
  return CompareStringOrdinal(entry.data(), 6, L"KIVOTA", 6, TRUE) == CSTR_EQUAL;
}

// The current directory as the system gives it, whatever its length; empty
// where it cannot be read.
std::wstring wide_current_directory() {
  std::wstring cwd(MAX_PATH + 1, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (length > cwd.size()) {
    cwd.resize(length);
    length = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  if (length == 0 || length > cwd.size()) return {};
  cwd.resize(length);
  return cwd;
}

HANDLE handle_of(app::AnswerStream stream) {
  return GetStdHandle(stream == app::AnswerStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

WindowsStart::WindowsStart() : on_console_(processes_on_console()) {}

app::PathKind WindowsStart::path_kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide_from_utf8(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return app::PathKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return app::PathKind::kDirectory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return app::PathKind::kOther;
  return app::PathKind::kFile;
}

std::string WindowsStart::kivota() {
  for (const std::wstring& entry : WindowsEnvironment::process_entries()) {
    if (names_kivota(entry)) return utf8_from_wide(entry.substr(7));
  }
  return {};
}

// The entries stay as the system gave them, so that what code page 437
// cannot spell reaches a child program unchanged; KIVOTA's comes first.
std::unique_ptr<app::HostRun> WindowsStart::make_run(const std::string* kivota,
                                                     std::string& /*message*/) {
  std::vector<std::wstring> entries = WindowsEnvironment::process_entries();
  if (kivota != nullptr) {
    std::erase_if(entries, names_kivota);
    entries.insert(entries.begin(), L"KIVOTA=" + wide_from_utf8(*kivota));
  }
  return std::make_unique<app::HostRunOver<WindowsHost>>(
      make_host(WindowsEnvironment(std::move(entries))));
}

app::HostCleanups WindowsStart::cleanups() {
  return {remove_pending_files, restore_console_from_handler};
}

// On a console close, log-off or shut-down the program ends through the
// termination cleanups; the break keys do not end it.
std::unique_ptr<SystemSettings> WindowsStart::system_settings() {
  return std::make_unique<ControlEvents>();
}

app::HostConsole WindowsStart::console() { return {open_console_devices, tell_too_small}; }

std::string WindowsStart::current_directory() {
  const std::wstring cwd = wide_current_directory();
  return cwd.empty() ? "." : utf8_from_wide(cwd);
}

void WindowsStart::keep_starting_directory() { start_ = wide_current_directory(); }

// A failure to go back is not told: the next folder is looked at from where
// the last one left the program.
bool WindowsStart::back_to_starting_directory() {
  if (!start_.empty()) SetCurrentDirectoryW(start_.c_str());
  return true;
}

bool WindowsStart::write(app::AnswerStream stream, const std::string& text) {
  return write_text(handle_of(stream), text);
}

void WindowsStart::hold_last_screen(const std::string& said, bool ended_in_key_wait) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (holds_last_screen(on_console_, is_console_handle(input), is_console_handle(output),
                        ended_in_key_wait, !said.empty())) {
    windows::hold_last_screen(input, output, said);
  }
}

}  // namespace migra::windows
