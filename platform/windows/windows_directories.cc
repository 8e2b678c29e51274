#include "platform/windows/windows_directories.h"

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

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
}

DosError WindowsDirectories::lock_current_directory() {
  const std::wstring name =
      directory_lock_name(final_path(drives_.directory_path(drives_.current_drive())));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    // A mutex of that name that this process may not open is held all the
    // same.
    if (GetLastError() == ERROR_ACCESS_DENIED) return DosError::kLockViolation;
    // No mutex can be made: the run goes on without the lock.
    return DosError::kNone;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return DosError::kLockViolation;
  }
  // The handle stays open until this object goes or the process ends, which
  // releases it.
  locks_.push_back(mutex);
  return DosError::kNone;
}

}  // namespace migra::windows
