#include "platform/windows/windows_directories.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/common/temporary_names.h"
#include "platform/windows/system_errors.h"
#include "platform/windows/text.h"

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
std::optional<FileIdentity> identity_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Which file a path names now, or nothing.
std::optional<FileIdentity> identity_of_path(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = identity_of_handle(h);
  CloseHandle(h);
  return identity;
}

}  // namespace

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

LockStatus WindowsDirectories::lock_current_directory() {
  const std::wstring directory = drives_.directory_path(drives_.current_drive());
  const std::wstring name = directory_lock_name(final_path(directory));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // A mutex of that name that this process may not open is held all the
    // same. No mutex can be made otherwise: the run goes on without the
    // lock.
    return GetLastError() == ERROR_ACCESS_DENIED ? LockStatus::kHeld : LockStatus::kUnsupported;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return LockStatus::kHeld;
  }
  // The handle stays open until this object goes or the process ends, which
  // releases it.
  locks_.push_back(mutex);
  locked_ = directory;
  return LockStatus::kTaken;
}

FileLock WindowsDirectories::lock_file(const Bytes& path, uint64_t offset, uint64_t length) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok() || !resolved.value().named) return not_taken(LockStatus::kNoFile);
  const std::wstring& full = resolved.value().full;
  // Read access and every kind of sharing: the interpreter's copy and the
  // run's own reads and writes open the file as if it were not held.
  HANDLE h = CreateFileW(full.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return not_taken(LockStatus::kNoFile);
  const std::optional<FileIdentity> opened = identity_of_handle(h);
  if (GetFileType(h) != FILE_TYPE_DISK || !opened) {
    CloseHandle(h);
    return not_taken(LockStatus::kNoFile);
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    // ERROR_LOCK_VIOLATION: another holder. Anything else says that the
    // file system has no such locks.
    return not_taken(dos_error_from_win32(code, SystemCallKind::kLock, "LockFileEx", full) ==
                             DosError::kLockViolation
                         ? LockStatus::kHeld
                         : LockStatus::kUnsupported);
  }
  file_locks_.push_back(h);
  return {LockStatus::kTaken, *opened, static_cast<HostHandle>(h)};
}

void WindowsDirectories::unlock_file(const FileLock& lock) {
  const auto held =
      std::find(file_locks_.begin(), file_locks_.end(), static_cast<HANDLE>(lock.handle));
  if (lock.status != LockStatus::kTaken || held == file_locks_.end()) return;
  CloseHandle(*held);
  file_locks_.erase(held);
}

std::optional<FileIdentity> WindowsDirectories::identity_of(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok() || !resolved.value().named) return std::nullopt;
  return identity_of_path(resolved.value().full);
}

void WindowsDirectories::remove_new_files(const std::vector<Bytes>& targets, int seconds) {
  if (!locked_) return;
  const std::wstring& directory = *locked_;
  std::vector<std::wstring> wide_targets;
  for (const Bytes& target : targets) wide_targets.push_back(wide_from_dos(target));
  HeldListings& listings = drives_.listings();
  const Result<const common::Listing<FoundEntry>*> listed = listings.of(
      directory,
      [&](common::Listing<FoundEntry>& listing) { return list_directory(directory, listing); });
  if (!listed.ok()) return;
  constexpr uint64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
  const uint64_t touched_before = clock_() - static_cast<uint64_t>(seconds) * kTicksPerSecond;
  std::vector<std::wstring> stale;
  for (const FoundEntry& found : listed.value()->entries) {
    // Files alone: no directory, and no link or other reparse point, which
    // is never followed.
    if (found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (found.written > touched_before) continue;
    if (std::none_of(wide_targets.begin(), wide_targets.end(), [&](const std::wstring& target) {
          return common::is_temporary_of<wchar_t>(found.name, target, common::kWindowsEnding);
        })) {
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

void WindowsDirectories::release_file_locks(const std::wstring& path) {
  const std::optional<FileIdentity> target = identity_of_path(path);
  if (!target) return;
  for (auto it = file_locks_.begin(); it != file_locks_.end();) {
    if (identity_of_handle(*it) == target) {
      CloseHandle(*it);
      it = file_locks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace migra::windows
