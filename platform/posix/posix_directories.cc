#include "platform/posix/posix_directories.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system_errors.h"

namespace migra::posix {

DosError PosixDirectories::change_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  ResolvedPath& entry = resolved.value();
  if (!entry.named || !entry.exists) return DosError::kPathNotFound;
  struct stat st;
  if (::stat(entry.host_path.c_str(), &st) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", entry.host_path);
  }
  if (!S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
  // The host checks search permission itself when it changes to the current
  // drive's directory; for another drive it is asked here, with the same
  // (effective) identity.
  if (::faccessat(AT_FDCWD, entry.host_path.c_str(), X_OK, AT_EACCESS) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "faccessat", entry.host_path);
  }
  return drives_.set_current_directory(entry.drive, std::move(entry.components));
}

DosError PosixDirectories::make_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kPathNotFound;
  // As on DOS, a name that is taken cannot be made: access denied.
  if (entry.exists) return DosError::kAccessDenied;
  if (::mkdir(entry.host_path.c_str(), 0777) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kCreate, "mkdir", entry.host_path);
  }
  return DosError::kNone;
}

PosixDirectories::~PosixDirectories() {
  for (int fd : locks_) ::close(fd);
}

DosError PosixDirectories::lock_current_directory() {
  // A current directory that cannot be read back is left to the steps that
  // use it, which report it.
  Result<ResolvedPath> resolved = drives_.resolve(".");
  if (!resolved.ok()) return DosError::kNone;
  int fd;
  while ((fd = ::open(resolved.value().host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) <
             0 &&
         errno == EINTR) {
  }
  // A directory that may be searched but not read cannot be locked; the run
  // goes on without the lock, as on a file system that has none.
  if (fd < 0) return DosError::kNone;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return DosError::kLockViolation;
    return DosError::kNone;
  }
  locks_.push_back(fd);
  return DosError::kNone;
}

}  // namespace migra::posix
