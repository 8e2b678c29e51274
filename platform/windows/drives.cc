/*
 * Keeps a current directory for each drive as a list of names and reads DOS paths against those
 * lists. from_process fills the table from the environment and the process's directory; resolve
 * then picks the drive, starts from its list or from the root, applies the names and builds the
 * full path, all without touching the files. A drive number is also the index into the table, so
 * the methods that return an error check it with drive_exists first. The process's own directory
 * follows only the current drive, and a failure to follow is ignored: the table is what counts.
 */
#include "platform/windows/drives.h"

#include <windows.h>

#include "platform/windows/system_errors.h"
#include "platform/windows/text.h"
#include "platform/windows/windows_environment.h"
#include "runtime/bytes.h"
#include "runtime/dos_path.h"

namespace migra::windows {

namespace {

// A letter of a drive: A-Z in either case (the wide form of is_letter).
bool is_drive_letter(wchar_t c) { return c < 0x80 && is_letter(static_cast<char>(c)); }

// The number is not checked here: 0 is A:, 2 gives "C:\". The closing backslash is part of the
// result, which drive_path relies on.
std::wstring root_of(int drive) {
  return std::wstring{static_cast<wchar_t>(L'A' + drive), L':', L'\\'};
}

// The current directory of a drive other than the process's, from its "=X:"
// variable as cmd.exe keeps it; the root when there is none.
std::vector<std::wstring> directory_from_variable(int drive) {
  const wchar_t name[] = {L'=', static_cast<wchar_t>(L'A' + drive), L':', 0};
  std::wstring value(MAX_PATH, L'\0');
  DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the call returns the length without the final NUL, but for a short buffer the size
  // needed with it. With MAX_PATH at 260, a value of 300 characters returns 301, and the second
  // call then returns 300.
  if (n >= value.size()) {
    value.resize(n);
    n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  }
  // Covers a missing variable and one that grew between the two calls; both leave the drive at its
  // root.
  if (n == 0 || n >= value.size()) return {};
  value.resize(n);
  int found = 0;
  std::vector<std::wstring> components;
  // A variable that names a directory on another drive is not used.
  if (!split_drive_path(value, found, components) || found != drive) return {};
  return components;
}

}  // namespace

bool system_drive_exists(int drive) {
  // The range comes first because the letter is computed from the number; callers also rely on it
  // before they index directories_.
  if (drive < 0 || drive >= kDriveCount) return false;
  const UINT type = GetDriveTypeW(root_of(drive).c_str());
  return type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

std::wstring drive_path(int drive, const std::vector<std::wstring>& components) {
  std::wstring out = root_of(drive);
  for (size_t i = 0; i < components.size(); ++i) {
    // No separator before the first name, since the root already ends in one: no names give "C:\",
    // and a, b give "C:\a\b".
    if (i > 0) out += L'\\';
    out += components[i];
  }
  return out;
}

bool split_drive_path(std::wstring_view path, int& drive, std::vector<std::wstring>& components) {
  // A long-path prefix "\\?\X:\" stands for the path after it.
  if (path.starts_with(L"\\\\?\\")) path.remove_prefix(4);
  if (path.size() < 2 || !is_drive_letter(path[0]) || path[1] != L':') return false;
  // "C:" alone passes as the root, but "C:a" is refused, because it is relative to a directory
  // this function does not know. The outputs are untouched on each refusal.
  if (path.size() > 2 && path[2] != L'\\' && path[2] != L'/') return false;
  // Clearing bit 0x20 makes the letter upper case: "c" is 0x63, becomes 0x43, and less 0x41 gives
  // 2.
  drive = (path[0] & 0xDF) - L'A';
  components.clear();
  size_t start = 2;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && path[end] != L'\\' && path[end] != L'/') ++end;
    // Empty names are skipped, so doubled and trailing separators do no harm: "C:\a\\b\" gives a,
    // b.
    if (end > start) components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

DriveTable::DriveTable(int current) : current_(current) {}

DriveTable DriveTable::from_process() {
  DriveTable table(kDriveC);
  for (int d = 0; d < kDriveCount; ++d) {
    if (system_drive_exists(d)) table.directories_[d] = directory_from_variable(d);
  }
  std::wstring cwd(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n >= cwd.size()) {
    cwd.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  if (n > 0 && n < cwd.size()) {
    cwd.resize(n);
    int drive = 0;
    std::vector<std::wstring> components;
    if (split_drive_path(cwd, drive, components)) {
      table.current_ = drive;
      // Replaces what the drive's "=X:" variable gave: for the current drive the process's own
      // directory decides.
      table.directories_[drive] = std::move(components);
    }
  }
  return table;
}

void DriveTable::select_drive(int drive) {
  if (!drive_exists(drive)) return;
  current_ = drive;
  // Selecting a drive never fails; a directory that cannot be entered leaves
  // the process where it was.
  SetCurrentDirectoryW(directory_path(drive).c_str());
}

Result<std::string> DriveTable::current_directory(int drive) const {
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  std::wstring joined;
  for (size_t i = 0; i < directories_[drive].size(); ++i) {
    if (i > 0) joined += L'\\';
    joined += directories_[drive][i];
  }
  return dos_from_wide(joined);
}

// Indexes the table without a check, so the drive must be in range.
std::wstring DriveTable::directory_path(int drive) const {
  return drive_path(drive, directories_[drive]);
}

std::vector<int> DriveTable::drives_away_from_root() const {
  std::vector<int> drives;
  for (int d = 0; d < kDriveCount; ++d) {
    if (!directories_[d].empty()) drives.push_back(d);
  }
  return drives;
}

DosError list_directory(const std::wstring& directory, common::Listing<FoundEntry>& listing) {
  listing.entries.clear();
  listing.listed = true;
  std::wstring pattern = directory;
  // The root's path already ends in a backslash: "C:\" becomes "C:\*" and "C:\a" becomes "C:\a\*".
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // The root of an empty drive ends here, as a root has no "." and ".." entries to find.
    if (code == ERROR_FILE_NOT_FOUND) return DosError::kNone;
    return dos_error_from_win32(code, SystemCallKind::kOpen, "FindFirstFileW", pattern);
  }
  do {
    listing.entries.push_back(
        FoundEntry{found.cFileName, found.dwFileAttributes,
                   (static_cast<uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                       found.ftLastWriteTime.dwLowDateTime});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return DosError::kNone;
}

Result<ResolvedPath> DriveTable::resolve(std::string_view path) const {
  if (environment_ != nullptr) {
    if (const std::optional<std::wstring> given = environment_->host_value_of(path)) {
      return resolve_host_text(*given);
    }
  }
  // Every code has its character and keeps "X:", "\" and "/": the path reads
  // the same in the system's text.
  return resolve_host_text(wide_from_dos(path));
}

Result<ResolvedPath> DriveTable::resolve_host_text(std::wstring_view path) const {
  // The Win32 calls take NUL-terminated text, so a name with a NUL inside would be cut short and
  // could name another file.
  if (path.find(L'\0') != std::wstring_view::npos) return DosError::kPathNotFound;
  const BasicDosPath<wchar_t> parsed = parse_dos_path_text(path);
  const int drive = parsed.drive.value_or(current_);
  if (!drive_exists(drive)) return DosError::kInvalidDrive;

  ResolvedPath out;
  out.drive = drive;
  std::vector<std::wstring> components;
  // The directory is that of the drive named in the path, not of the current one: "D:x" starts
  // from D:'s list.
  if (!parsed.absolute) components = directories_[drive];
  if (parsed.components.empty() && !parsed.absolute) out.named = false;
  for (const std::wstring& name : parsed.components) {
    if (name.find(L':') != std::wstring::npos) return DosError::kPathNotFound;
    if (name == L".") continue;
    if (name == L"..") {
      // From C:\a\b, "..\x" drops b and adds x: full is "C:\a\x" and parent "C:\a".
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(name);
  }
  out.full = drive_path(drive, components);
  out.parent =
      components.empty() ? out.full : drive_path(drive, {components.begin(), components.end() - 1});
  // Moved only now, because full and parent are built from the same list.
  out.components = std::move(components);
  return out;
}

// The names are taken as they are; whether such a directory exists is for the caller to know. For
// a drive that is not current only the table changes, and select_drive enters the directory later.
DosError DriveTable::set_current_directory(int drive, std::vector<std::wstring> components) {
  if (!drive_exists(drive)) return DosError::kInvalidDrive;
  directories_[drive] = std::move(components);
  if (drive == current_) SetCurrentDirectoryW(directory_path(drive).c_str());
  return DosError::kNone;
}

}  // namespace migra::windows
