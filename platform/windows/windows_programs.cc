#include "platform/windows/windows_programs.h"

#include <windows.h>

#include "platform/windows/system_errors.h"
#include "platform/windows/text.h"

namespace migra::windows {

namespace {

bool is_drive_variable(const Bytes& entry) {
  return entry.size() >= 4 && entry[0] == '=' && entry[2] == ':' && entry[3] == '=';
}

}  // namespace

std::wstring command_line(const Bytes& program, const Bytes& tail) {
  std::wstring line = wide_from_dos(program);
  if (line.find_first_of(L" \t") != std::wstring::npos || line.empty()) line = L'"' + line + L'"';
  if (!tail.empty()) line += L' ' + wide_from_dos(tail);
  return line;
}

std::wstring environment_block(const std::vector<Bytes>& entries,
                               const WindowsEnvironment& environment, const DriveTable& drives) {
  std::wstring block;
  for (int drive : drives.drives_away_from_root()) {
    const wchar_t letter = static_cast<wchar_t>(L'A' + drive);
    block += std::wstring{L'=', letter, L':', L'='} + drives.directory_path(drive);
    block += L'\0';
  }
  for (const Bytes& entry : entries) {
    if (is_drive_variable(entry)) continue;
    block += environment.system_entry(entry);
    block += L'\0';
  }
  if (block.empty()) block += L'\0';
  block += L'\0';
  return block;
}

Result<ResolvedPath> WindowsPrograms::startable(const Bytes& path) const {
  // A quote cannot stand in a file name; it could only change how the
  // command line is read.
  if (path.find('"') != Bytes::npos) return DosError::kFileNotFound;
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& program = resolved.value();
  if (!program.named) return DosError::kFileNotFound;
  const DWORD attributes = GetFileAttributesW(program.full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return dos_error_from_win32(GetLastError(), SystemCallKind::kStart, "GetFileAttributesW",
                                program.full);
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DosError::kAccessDenied;
  // A new process cannot start in a directory whose path is MAX_PATH
  // characters or longer.
  if (drives_.directory_path(drives_.current_drive()).size() >= MAX_PATH) {
    return DosError::kInvalidFunction;
  }
  return resolved;
}

DosError WindowsPrograms::start_error(const Bytes& path) {
  const Result<ResolvedPath> program = startable(path);
  return program.ok() ? DosError::kNone : program.error();
}

DosError WindowsPrograms::run_and_wait(const Bytes& path, const Bytes& tail,
                                       const std::vector<Bytes>& environment) {
  const Result<ResolvedPath> startable_program = startable(path);
  if (!startable_program.ok()) return startable_program.error();
  const ResolvedPath& program = startable_program.value();

  std::wstring line = command_line(path, tail);
  std::wstring block = environment_block(environment, environment_, drives_);
  const std::wstring directory = drives_.directory_path(drives_.current_drive());
  // The child runs in a job that ends every process in it when its last
  // handle closes. That handle is this process's alone (not inherited), and
  // the system closes it when this process ends, even when it is killed: a
  // killed run's interpreter cannot go on copying after the run's lock on
  // the data directory is gone, and then write over the backup that a second
  // run has made. Where no such job can be made or joined (a parent's job
  // that allows none), the child runs as before.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(job);
      job = nullptr;
    }
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Suspended until it is in the job, so that nothing it starts is outside.
  if (!CreateProcessW(program.full.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                      directory.c_str(), &startup, &process)) {
    const DWORD code = GetLastError();
    if (job != nullptr) CloseHandle(job);
    return dos_error_from_win32(code, SystemCallKind::kStart, "CreateProcessW", program.full);
  }
  if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // Whatever the child left running ends with the job.
  if (job != nullptr) CloseHandle(job);
  return DosError::kNone;
}

}  // namespace migra::windows
