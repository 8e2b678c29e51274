#include "platform/windows/windows_files.h"

#include <windows.h>
#include <aclapi.h>

#include "platform/common/host_replacement.h"
#include "platform/common/temporary_names.h"
#include "platform/windows/pending_files.h"
#include "platform/windows/system_errors.h"
#include "platform/windows/text.h"

namespace migra::windows {

namespace {

// New names tried before giving up.
constexpr int kTempNameTries = 100;
// A move over a target that another holds open: tried this often, this far
// apart (five seconds in all).
constexpr int kMoveAttempts = 50;
constexpr DWORD kMovePauseMilliseconds = 100;
// The attributes that a replaced file passes on to the new one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE native(HostHandle h) { return static_cast<HANDLE>(h); }

// The class of the failure that GetLastError tells, of `call` on `path`.
DosError last_error(SystemCallKind kind, std::string_view call, std::wstring_view path = {}) {
  return dos_error_from_win32(GetLastError(), kind, call, path);
}

// The name of an existing entry as it is spelled on disk; `name` when the
// system does not tell.
std::wstring spelled_on_disk(const std::wstring& full, const std::wstring& name) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(full.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return name;
  FindClose(search);
  return found.cFileName[0] != 0 ? std::wstring(found.cFileName) : name;
}

// Whether an existing entry is marked read-only. The system refuses to open
// such a file for writing by itself, except under a user whom the file's
// permissions do not stop (Wine as root), and MoveFileExW replaces it.
bool is_read_only(const std::wstring& full) {
  const DWORD attributes = GetFileAttributesW(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The entry that a file's name stands for: a path that names no file is not
// found, and the root of a drive is refused as DOS refuses it.
Result<ResolvedPath> resolve_file(const DriveTable& drives, const Bytes& path) {
  Result<ResolvedPath> resolved = drives.resolve(path);
  if (!resolved.ok()) return resolved.error();
  if (!resolved.value().named) return DosError::kFileNotFound;
  if (resolved.value().components.empty()) return DosError::kAccessDenied;
  return resolved;
}

// Gives the new file at `to` the access rules of the file at `from`: its
// DACL, protected from the directory's inheritable rules as the old one was,
// so that the new file grants no more and no less than the old one. Where
// the old file has none to tell (FAT) or they cannot be set, the new file
// keeps what it took from its directory.
void copy_access_rules(const std::wstring& from, const std::wstring& to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    // An unprotected DACL takes the directory's inheritable rules afresh; its
    // own inherited entries are left out by the system.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    SetNamedSecurityInfoW(const_cast<wchar_t*>(to.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr,
                          dacl, nullptr);
  }
  LocalFree(descriptor);
}

// Whether a failed move says that it was not done: a refusal that the
// system or the server gave. Any other failure (a network name that is gone,
// a device error, a write-through that was not confirmed) leaves it unknown
// whether the file was moved.
bool move_refused(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_WRITE_PROTECT:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CANNOT_MAKE:
    case ERROR_INVALID_PARAMETER:
      return true;
    default:
      return false;
  }
}

// A number for the ending of a new file's name, another at each call.
unsigned temporary_name_number() {
  static unsigned counter = 0;
  return static_cast<unsigned>(GetTickCount64()) * 2654435761u ^ GetCurrentProcessId() * 40503u ^
         ++counter * 977u;
}

}  // namespace

// A replacement's new file on this host. It is closed and removed, and let
// go by the console control handler, unless it has taken the target's place.
class WindowsFileSystem::WindowsReplacement final : public common::HostReplacement {
 public:
  WindowsReplacement(WindowsFileSystem& files, HANDLE h, std::wstring temp, std::wstring target,
                     int slot)
      : files_(files), h_(h), temp_(std::move(temp)), target_(std::move(target)), slot_(slot) {}
  ~WindowsReplacement() override { discard(); }
  WindowsReplacement(const WindowsReplacement&) = delete;
  WindowsReplacement& operator=(const WindowsReplacement&) = delete;

  HostHandle handle() const override { return static_cast<HostHandle>(h_); }

 private:
  // See WindowsFileSystem::open_replacement.
  DosError put_in_place() override;
  void discard() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    // One that cannot be removed (a share that stopped answering) is noted,
    // for the run to say so; its name is ASCII but for the target's.
    if (!temp_.empty() && !DeleteFileW(temp_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      // Only logged: the name is noted below, for the run to tell.
      (void)dos_error_from_win32(GetLastError(), SystemCallKind::kCreate, "DeleteFileW", temp_);
      Bytes name;
      for (const wchar_t c : std::wstring_view(temp_).substr(temp_.rfind(L'\\') + 1)) {
        name += c < 0x80 ? static_cast<char>(c) : '?';
      }
      files_.left_.push_back(std::move(name));
    }
    temp_.clear();
    unregister_pending_file(slot_);
    slot_ = -1;
  }

  WindowsFileSystem& files_;
  HANDLE h_;             // the new file, until it is closed
  std::wstring temp_;    // the new file's name; empty once kept
  std::wstring target_;  // the file it replaces
  int slot_;             // its slot among the pending files
};

Result<HostHandle> WindowsFileSystem::open_read(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  HANDLE h = CreateFileW(entry.full.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return last_error(SystemCallKind::kOpen, "CreateFileW", entry.full);
  }
  // Only a file on a disk: a device or a pipe would give endless or no data.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return DosError::kAccessDenied;
  }
  return static_cast<HostHandle>(h);
}

Result<HostHandle> WindowsFileSystem::open_write(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  const bool exists = GetFileAttributesW(entry.full.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (is_read_only(entry.full)) return DosError::kAccessDenied;
  HANDLE h = CreateFileW(entry.full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return last_error(exists ? SystemCallKind::kOpen : SystemCallKind::kCreate, "CreateFileW",
                      entry.full);
  }
  return static_cast<HostHandle>(h);
}

Result<size_t> WindowsFileSystem::read(HostHandle h, uint8_t* buf, size_t n) {
  DWORD got = 0;
  if (!ReadFile(native(h), buf, static_cast<DWORD>(n), &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return size_t{0};
    return dos_error_from_win32(code, SystemCallKind::kRead, "ReadFile");
  }
  return static_cast<size_t>(got);
}

Result<size_t> WindowsFileSystem::write(HostHandle h, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    DWORD put = 0;
    const BOOL ok = WriteFile(native(h), buf + done, static_cast<DWORD>(n - done), &put, nullptr);
    done += put;
    if (ok && put > 0) continue;
    if (ok) break;  // nothing taken: the device is full
    const DosError mapped = last_error(SystemCallKind::kWrite, "WriteFile");
    // Once part of the data is in, a full disk shows as a short count.
    if (mapped == DosError::kDiskFull && done > 0) break;
    return mapped;
  }
  return done;
}

DosError WindowsFileSystem::truncate(HostHandle h) {
  // A write of nothing to a device cuts nothing.
  if (GetFileType(native(h)) != FILE_TYPE_DISK) return DosError::kNone;
  if (!SetEndOfFile(native(h))) return last_error(SystemCallKind::kWrite, "SetEndOfFile");
  return DosError::kNone;
}

DosError WindowsFileSystem::close(HostHandle h) {
  if (!CloseHandle(native(h))) return last_error(SystemCallKind::kClose, "CloseHandle");
  return DosError::kNone;
}

Result<std::unique_ptr<Replacement>> WindowsFileSystem::open_replacement(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();

  // The same refusals as open_write: a read-only file, a directory, a file
  // held by another program; and a device, which cannot be replaced.
  std::wstring target = entry.full;
  if (is_read_only(entry.full)) return DosError::kAccessDenied;
  HANDLE probe = CreateFileW(entry.full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    CloseHandle(probe);
    if (type != FILE_TYPE_DISK) return DosError::kAccessDenied;
    target = entry.parent + L'\\' + spelled_on_disk(entry.full, entry.name());
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return last_error(SystemCallKind::kOpen, "CreateFileW", entry.full);
  }

  const std::wstring_view target_name = std::wstring_view(target).substr(target.rfind(L'\\') + 1);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < kTempNameTries && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = entry.parent + L'\\' +
           common::temporary_name(target_name, common::kWindowsEnding, temporary_name_number());
    // Delete sharing lets the control handler remove the file while it is
    // still open. Hidden until the commit, as a killed run may leave it.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return last_error(SystemCallKind::kCreate, "CreateFileW", temp);
    }
  }
  if (h == INVALID_HANDLE_VALUE) return DosError::kDirectoryFull;
  const int slot = register_pending_file(temp);
  if (slot < 0) {
    CloseHandle(h);
    DeleteFileW(temp.c_str());
    return DosError::kTooManyOpenFiles;
  }
  return std::unique_ptr<Replacement>(
      std::make_unique<WindowsReplacement>(*this, h, std::move(temp), std::move(target), slot));
}

DosError WindowsFileSystem::sync(HostHandle h) {
  if (!FlushFileBuffers(native(h))) return last_error(SystemCallKind::kWrite, "FlushFileBuffers");
  return DosError::kNone;
}

DosError WindowsFileSystem::sync_file(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return DosError::kFileNotFound;
  const std::wstring& full = resolved.value().full;
  HANDLE other = CreateFileW(full.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return last_error(SystemCallKind::kOpen, "CreateFileW", full);
  DosError flushed = DosError::kNone;
  if (GetFileType(other) != FILE_TYPE_DISK) {
    flushed = DosError::kAccessDenied;
  } else if (!FlushFileBuffers(other)) {
    flushed = last_error(SystemCallKind::kWrite, "FlushFileBuffers", full);
  }
  CloseHandle(other);
  return flushed;
}

Result<EntryKind> WindowsFileSystem::entry_kind(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  const std::wstring& full = resolved.value().full;
  EntryKind kind;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return kind;
    return dos_error_from_win32(code, SystemCallKind::kLookup, "GetFileAttributesW", full);
  }
  kind.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  kind.type = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Type::kDirectory
                                                      : EntryKind::Type::kFile;
  if (kind.type == EntryKind::Type::kFile) {
    // A device name (NUL, COM1) is no file on a disk.
    HANDLE probe =
        CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      if (GetFileType(probe) != FILE_TYPE_DISK) kind.type = EntryKind::Type::kDevice;
      // Asks for no access, as the open did.
      FILE_STANDARD_INFO standard;
      if (GetFileInformationByHandleEx(probe, FileStandardInfo, &standard, sizeof standard)) {
        kind.names = standard.NumberOfLinks;
      }
      CloseHandle(probe);
    }
  }
  return kind;
}

DosError WindowsFileSystem::WindowsReplacement::put_in_place() {
  if (h_ == INVALID_HANDLE_VALUE) return DosError::kInvalidHandle;  // committed already
  // MoveFileExW replaces a read-only file as well: the target's attributes
  // are checked again now.
  const DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    return DosError::kAccessDenied;
  }
  const BOOL closed = CloseHandle(h_);
  h_ = INVALID_HANDLE_VALUE;
  if (!closed) return last_error(SystemCallKind::kClose, "CloseHandle", temp_);
  if (attributes != INVALID_FILE_ATTRIBUTES) copy_access_rules(target_, temp_);
  // The new file was made hidden: it takes the target's attributes, or none.
  const DWORD kept = attributes != INVALID_FILE_ATTRIBUTES ? attributes & kKeptAttributes : 0;
  SetFileAttributesW(temp_.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  if (files_.before_replacing_) files_.before_replacing_(target_);
  // Another program (a virus scanner, a file server's other client) that
  // holds the target open without delete sharing refuses the move until it
  // lets go: the move is tried again for a while, as SQLite retries.
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(temp_.c_str(), target_.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      break;
    }
    const DWORD code = GetLastError();
    const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                      code == ERROR_ACCESS_DENIED;
    if (!held || attempt == kMoveAttempts) {
      if (!move_refused(code)) placement_ = Placement::kUnknown;
      return dos_error_from_win32(code, SystemCallKind::kCreate, "MoveFileExW", target_);
    }
    Sleep(kMovePauseMilliseconds);
  }
  // Kept: the new file's name is the target's now.
  placement_ = Placement::kPlaced;
  temp_.clear();
  return DosError::kNone;
}

Result<FileIdentity> WindowsFileSystem::read_whole(const Bytes& path, Bytes& contents) {
  contents.clear();
  Result<HostHandle> opened = open_read(path);
  if (!opened.ok()) return opened.error();
  const HANDLE h = native(opened.value());
  auto fail = [h](DosError error) {
    CloseHandle(h);
    return error;
  };
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    return fail(last_error(SystemCallKind::kRead, "GetFileInformationByHandle"));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(DosError::kAccessDenied);
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return fail(last_error(SystemCallKind::kRead, "ReadFile"));
    }
    if (got == 0) break;
    contents.append(buffer, got);
  }
  CloseHandle(h);
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

namespace {

// The entries of the resolved path's directory whose names are its last name
// in any case.
template <typename Found>
Result<int> each_name_alike(const DriveTable& drives, const ResolvedPath& path, Found found) {
  const std::wstring name = path.name();
  // The whole directory is listed: a search for the name itself gives one
  // entry even where the directory holds several in different cases.
  const std::wstring& directory = path.parent;
  const Result<const common::Listing<FoundEntry>*> listed = drives.listings().of(
      directory,
      [&](common::Listing<FoundEntry>& listing) { return list_directory(directory, listing); });
  if (!listed.ok()) return listed.error();
  int count = 0;
  for (const FoundEntry& entry : listed.value()->entries) {
    if (CompareStringOrdinal(entry.name.c_str(), static_cast<int>(entry.name.size()), name.c_str(),
                             static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
      ++count;
      found(entry);
    }
  }
  return count;
}

}  // namespace

Result<int> WindowsFileSystem::count_names(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  return each_name_alike(drives_, resolved.value(), [](const FoundEntry&) {});
}

Result<uint64_t> WindowsFileSystem::free_space(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(resolved.value().parent.c_str(), &available, nullptr, nullptr)) {
    return last_error(SystemCallKind::kOpen, "GetDiskFreeSpaceExW", resolved.value().parent);
  }
  return static_cast<uint64_t>(available.QuadPart);
}

Result<Bytes> WindowsFileSystem::name_on_disk(const Bytes& path) {
  Result<ResolvedPath> resolved = resolve_file(drives_, path);
  if (!resolved.ok()) return resolved.error();
  std::wstring spelled;
  const Result<int> count = each_name_alike(drives_, resolved.value(),
                                            [&](const FoundEntry& entry) { spelled = entry.name; });
  if (!count.ok()) return count.error();
  if (count.value() != 1) return DosError::kFileNotFound;
  return dos_from_wide(spelled);
}

}  // namespace migra::windows
