#include "platform/posix/posix_directories.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace migra::posix {

DosError PosixDirectories::change_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = resolver_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  ResolvedPath& entry = resolved.value();
  if (!entry.named || !entry.exists) return DosError::kPathNotFound;
  struct stat st;
  if (::stat(entry.host_path.c_str(), &st) != 0) {
    return dos_error_from_errno(errno, HostOp::kLookup);
  }
  if (!S_ISDIR(st.st_mode)) return DosError::kPathNotFound;
  // The host checks search permission itself when it changes to the current
  // drive's directory; for another drive it is asked here, with the same
  // (effective) identity.
  if (::faccessat(AT_FDCWD, entry.host_path.c_str(), X_OK, AT_EACCESS) != 0) {
    return dos_error_from_errno(errno, HostOp::kLookup);
  }
  return resolver_.set_current_directory(entry.drive, std::move(entry.components));
}

DosError PosixDirectories::make_directory(const Bytes& path) {
  Result<ResolvedPath> resolved = resolver_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kPathNotFound;
  // As on DOS, a name that is taken cannot be made: access denied.
  if (entry.exists) return DosError::kAccessDenied;
  if (::mkdir(entry.host_path.c_str(), 0777) != 0) {
    return dos_error_from_errno(errno, HostOp::kCreate);
  }
  return DosError::kNone;
}

DosError PosixDirectories::lock_current_directory() {
  Result<ResolvedPath> current = resolver_.resolve("");
  if (!current.ok()) return current.error();
  const int fd = ::open(current.value().host_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno, HostOp::kLookup);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const DosError error = dos_error_from_errno(errno, HostOp::kLock);
    ::close(fd);
    return error;
  }
  locks_.push_back(fd);
  return DosError::kNone;
}

}  // namespace migra::posix
