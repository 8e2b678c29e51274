#include "platform/windows/windows_directories.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/common/data_file_lock.h"

#include "platform/windows/system_errors.h"

namespace migra::windows {

namespace {

constexpr wchar_t kLockPrefix[] = L"Local\\migra-";

// The path as the system finally resolves it (links, 8.3 names, case as on
// disk); the path itself when the system does not tell.
std::wstring final_path(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  if (n >= out.size()) {
    out.resize(n);
    n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()), 0);
  }
  CloseHandle(h);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  if (out.starts_with(L"\\\\?\\")) out.erase(0, 4);
  return out;
}

}  // namespace

std::wstring directory_lock_name(const std::wstring& path) {
  std::wstring folded = path;
  if (!folded.empty()) {
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), static_cast<int>(path.size()),
                 folded.data(), static_cast<int>(folded.size()));
  }
  while (folded.size() > 3 && folded.back() == L'\\') folded.pop_back();
  for (wchar_t& c : folded) {
    if (c == L'\\') c = L'/';
  }
  std::wstring name = kLockPrefix + folded;
  if (name.size() < MAX_PATH) return name;
  // FNV-1a over the folded path.
  uint64_t hash = 14695981039346656037ull;
  for (wchar_t c : folded) {
    hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t hex[24];
  std::swprintf(hex, 24, L"%016llX", static_cast<unsigned long long>(hash));
  return kLockPrefix + std::wstring(hex);
}

DosError WindowsDirectories::change_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kPathNotFound;
  const DWORD attributes = GetFileAttributesW(entry.full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return dos_error_from_win32(GetLastError(), SystemCallKind::kLookup, "GetFileAttributesW",
                                entry.full);
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DosError::kPathNotFound;
  // Kept as the system reads the path (trailing blanks and dots of a name
  // dropped), so that the names below it are found the same way.
  std::wstring full(MAX_PATH, L'\0');
  DWORD n =
      GetFullPathNameW(entry.full.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = GetFullPathNameW(entry.full.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  int drive = entry.drive;
  std::vector<std::wstring> components;
  if (n > 0 && n < full.size() &&
      split_drive_path(std::wstring_view(full.data(), n), drive, components) &&
      drive == entry.drive) {
    entry.components = std::move(components);
  }
  return drives_.set_current_directory(entry.drive, std::move(entry.components));
}

DosError WindowsDirectories::make_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kPathNotFound;
  // As on DOS, the root cannot be made, and a name that is taken cannot be
  // made again: access denied.
  if (entry.components.empty()) return DosError::kAccessDenied;
  if (!CreateDirectoryW(entry.full.c_str(), nullptr)) {
    return dos_error_from_win32(GetLastError(), SystemCallKind::kCreate, "CreateDirectoryW",
                                entry.full);
  }
  return DosError::kNone;
}

WindowsDirectories::~WindowsDirectories() {
  for (HANDLE lock : locks_) CloseHandle(lock);
  for (HANDLE lock : file_locks_) CloseHandle(lock);
}

namespace {

// Which file a handle stands for, or nothing.
std::optional<FileIdentity> identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Which file a path names now, or nothing.
std::optional<FileIdentity> identity_of(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = identity_of(h);
  CloseHandle(h);
  return identity;
}

bool in_windows_ending(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F'); }
constexpr size_t kWindowsEndingLength = 8;

}  // namespace

WindowsDirectories::DataFileLock WindowsDirectories::lock_data_file(const std::wstring& path) {
  for (int tries = 0; tries < common::kDataFileLockTries; ++tries) {
    // Read access and every kind of sharing: the interpreter's copy and the
    // run's own reads and writes open the file as if it were not held.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return DataFileLock::kNone;
    const std::optional<FileIdentity> opened = identity_of(h);
    if (GetFileType(h) != FILE_TYPE_DISK || !opened) {
      CloseHandle(h);
      return DataFileLock::kNone;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(common::kDataFileLockOffset);
    at.OffsetHigh = static_cast<DWORD>(common::kDataFileLockOffset >> 32);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(common::kDataFileLockLength),
                    static_cast<DWORD>(common::kDataFileLockLength >> 32), &at)) {
      const DWORD code = GetLastError();
      CloseHandle(h);
      // ERROR_LOCK_VIOLATION: another holder. Anything else says that the
      // file system has no such locks.
      return dos_error_from_win32(code, SystemCallKind::kLock, "LockFileEx", path) ==
                     DosError::kLockViolation
                 ? DataFileLock::kRefused
                 : DataFileLock::kUnsupported;
    }
    // The name may stand for another file by now, which replaced this one
    // while it was being locked: a lock on the old one excludes nobody.
    if (identity_of(path) == opened) {
      file_locks_.push_back(h);
      return DataFileLock::kTaken;
    }
    CloseHandle(h);
  }
  // Replaced again and again: another program is at work on it.
  return DataFileLock::kReplaced;
}

uint64_t WindowsDirectories::system_time() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

namespace {

// The newest of the times of the file at `path` (its change time, which no
// copy sets, its creation, last access and last write), in FILETIME ticks;
// none where the file cannot be asked.
std::optional<uint64_t> newest_time(const std::wstring& path) {
  // Asking for the attributes alone meets no other opener's sharing.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FILE_BASIC_INFO info{};
  const BOOL asked = GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info);
  CloseHandle(h);
  if (!asked) return std::nullopt;
  return static_cast<uint64_t>(
      std::max({info.ChangeTime.QuadPart, info.CreationTime.QuadPart, info.LastAccessTime.QuadPart,
                info.LastWriteTime.QuadPart}));
}

}  // namespace

void WindowsDirectories::remove_stale_temporaries(const std::wstring& directory) {
  DirectoryListings& listings = drives_.listings();
  const Result<const common::Listing<FoundEntry>*> listed = listings.of(
      directory,
      [&](common::Listing<FoundEntry>& listing) { return list_directory(directory, listing); });
  if (!listed.ok()) return;
  constexpr uint64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
  const uint64_t touched_before =
      clock_() - uint64_t{common::kStaleTemporarySeconds} * kTicksPerSecond;
  std::vector<std::wstring> stale;
  for (const FoundEntry& found : listed.value()->entries) {
    // Files alone: no directory, and no link or other reparse point, which
    // is never followed.
    if (found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (found.written > touched_before) continue;
    if (!common::is_run_temporary(std::wstring_view(found.name), kWindowsEndingLength,
                                  in_windows_ending)) {
      continue;
    }
    // One whose times cannot be read is left.
    const std::optional<uint64_t> newest = newest_time(directory + L'\\' + found.name);
    if (newest && *newest <= touched_before) stale.push_back(found.name);
  }
  std::vector<std::wstring> removed;
  for (const std::wstring& name : stale) {
    const std::wstring path = directory + L'\\' + name;
    if (!DeleteFileW(path.c_str())) {
      // Only logged: a file left for a later run's sweep fails nothing.
      (void)dos_error_from_win32(GetLastError(), SystemCallKind::kCreate, "DeleteFileW", path);
    } else {
      removed.push_back(name);
    }
  }
  listings.forget(directory, [&](const FoundEntry& entry) {
    return std::find(removed.begin(), removed.end(), entry.name) != removed.end();
  });
}

DosError WindowsDirectories::lock_current_directory() {
  const std::wstring directory = drives_.directory_path(drives_.current_drive());
  const std::wstring name = directory_lock_name(final_path(directory));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  bool directory_locked = false;
  if (mutex == nullptr) {
    // A mutex of that name that this process may not open is held all the
    // same.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      refusal_ = common::LockRefusal::kDirectory;
      return DosError::kLockViolation;
    }
    // No mutex can be made: the run goes on without the lock.
  } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    refusal_ = common::LockRefusal::kDirectory;
    return DosError::kLockViolation;
  } else {
    // The handle stays open until this object goes or the process ends,
    // which releases it.
    locks_.push_back(mutex);
    directory_locked = true;
  }

  // The mutex is seen by this session alone; the data file's range, by every
  // client of a share.
  Result<ResolvedPath> data = drives_.resolve(Bytes(common::kLockedDataFile));
  const DataFileLock file =
      data.ok() && data.value().named ? lock_data_file(data.value().full) : DataFileLock::kNone;
  if (file == DataFileLock::kRefused || file == DataFileLock::kReplaced) {
    refusal_ = file == DataFileLock::kRefused ? common::LockRefusal::kDataFile
                                              : common::LockRefusal::kDataFileReplaced;
    return DosError::kLockViolation;
  }
  // Only while both locks hold can no other run be writing a new file here:
  // then the ones a killed run left are removed.
  if (directory_locked && file == DataFileLock::kTaken) {
    remove_stale_temporaries(data.value().parent);
  }
  return DosError::kNone;
}

void WindowsDirectories::release_file_locks(const std::wstring& path) {
  const std::optional<FileIdentity> target = identity_of(path);
  if (!target) return;
  for (auto it = file_locks_.begin(); it != file_locks_.end();) {
    if (identity_of(*it) == target) {
      CloseHandle(*it);
      it = file_locks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace migra::windows
