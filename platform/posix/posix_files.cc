#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_map.h"
#include "platform/posix/replacement_registry.h"

namespace migra::posix {

namespace {

// The bytes of a target's name kept in its temporary file's name, so that
// the temporary name stays within the host's name length.
constexpr size_t kTempNameKeep = 200;
// Symbolic links followed from a name to its final file.
constexpr int kMaxLinkHops = 40;

std::string join_host(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

int open_retry(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int fsync_retry(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

bool is_directory_handle(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Holds back the signals that end the program while a temporary file is
// created and noted, so that no signal finds it created but not yet noted.
class TerminationSignalsBlocked {
 public:
  TerminationSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~TerminationSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
  TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// The file that a directory entry finally stands for, through any symbolic
// links: its directory and its name, and whether it exists.
struct FinalTarget {
  std::string directory;
  std::string name;
  bool exists = false;
  struct stat st {};
};

Result<FinalTarget> follow_links(std::string directory, std::string name) {
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    FinalTarget target;
    std::string path = join_host(directory, name);
    if (::lstat(path.c_str(), &target.st) != 0) {
      if (errno != ENOENT) return dos_error_from_errno(errno, HostOp::kLookup);
      target.directory = std::move(directory);
      target.name = std::move(name);
      return target;
    }
    if (!S_ISLNK(target.st.st_mode)) {
      target.directory = std::move(directory);
      target.name = std::move(name);
      target.exists = true;
      return target;
    }
    std::string link(static_cast<size_t>(target.st.st_size) + 256, '\0');
    ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length < 0) return dos_error_from_errno(errno, HostOp::kLookup);
    if (static_cast<size_t>(length) >= link.size()) return DosError::kPathNotFound;
    link.resize(static_cast<size_t>(length));
    if (link.empty()) return DosError::kPathNotFound;
    const bool absolute = link.front() == '/';
    while (!link.empty() && link.back() == '/') link.pop_back();
    // A link to "/" or ending in "/" stands for a directory.
    if (link.empty() || length != static_cast<ssize_t>(link.size())) {
      return DosError::kAccessDenied;
    }
    size_t slash = link.rfind('/');
    std::string link_dir = slash == std::string::npos ? std::string() : link.substr(0, slash);
    name = slash == std::string::npos ? link : link.substr(slash + 1);
    if (absolute) {
      directory = link_dir.empty() ? "/" : link_dir;
    } else if (!link_dir.empty()) {
      directory = join_host(directory, link_dir);
    }
    if (name == "." || name == "..") return DosError::kAccessDenied;
  }
  return DosError::kPathNotFound;  // a loop of links
}

}  // namespace

PosixFileSystem::PosixFileSystem(const PathResolver& resolver) : resolver_(resolver) {
  umask_ = ::umask(0);
  ::umask(umask_);
}

PosixFileSystem::~PosixFileSystem() {
  while (!replacements_.empty()) drop(replacements_.begin(), true);
}

Result<HostHandle> PosixFileSystem::open_read(const Bytes& path) {
  Result<ResolvedPath> resolved = resolver_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named || !entry.exists) return DosError::kFileNotFound;
  int fd = open_retry(entry.host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return dos_error_from_errno(errno, HostOp::kOpen);
  // POSIX lets a directory be opened for reading; DOS refuses its name.
  if (is_directory_handle(fd)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  return fd;
}

Result<HostHandle> PosixFileSystem::open_write(const Bytes& path) {
  Result<ResolvedPath> resolved = resolver_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kFileNotFound;
  if (entry.components.empty()) return DosError::kAccessDenied;  // the root
  int fd = open_retry(entry.host_path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return dos_error_from_errno(errno, entry.exists ? HostOp::kOpen : HostOp::kCreate);
  }
  if (is_directory_handle(fd)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  return fd;
}

Result<size_t> PosixFileSystem::read(HostHandle h, uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(h, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return dos_error_from_errno(errno, HostOp::kRead);
  }
}

Result<size_t> PosixFileSystem::write(HostHandle h, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::write(h, buf + done, n - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put == 0) break;  // nothing taken: the device is full
    int error = errno;
    if (error == EINTR) continue;
    DosError mapped = dos_error_from_errno(error, HostOp::kWrite);
    // Once part of the data is in, a full disk shows as a short count.
    if (mapped == DosError::kDiskFull && done > 0) break;
    return mapped;
  }
  return done;
}

DosError PosixFileSystem::truncate(HostHandle h) {
  struct stat st;
  if (::fstat(h, &st) != 0) return dos_error_from_errno(errno, HostOp::kWrite);
  int flags = ::fcntl(h, F_GETFL);
  if (flags < 0) return dos_error_from_errno(errno, HostOp::kWrite);
  if ((flags & O_ACCMODE) == O_RDONLY) return DosError::kAccessDenied;
  // A write of nothing to a device or pipe cuts nothing.
  if (!S_ISREG(st.st_mode)) return DosError::kNone;
  off_t position = ::lseek(h, 0, SEEK_CUR);
  if (position < 0) return dos_error_from_errno(errno, HostOp::kWrite);
  while (::ftruncate(h, position) != 0) {
    if (errno != EINTR) return dos_error_from_errno(errno, HostOp::kWrite);
  }
  return DosError::kNone;
}

DosError PosixFileSystem::close(HostHandle h) {
  auto it = replacements_.find(h);
  if (it != replacements_.end()) {
    drop(it, true);
    return DosError::kNone;
  }
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(h) != 0 && errno != EINTR) return dos_error_from_errno(errno, HostOp::kClose);
  return DosError::kNone;
}

Result<HostHandle> PosixFileSystem::open_replacement(const Bytes& path) {
  Result<ResolvedPath> resolved = resolver_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kFileNotFound;
  if (entry.components.empty()) return DosError::kAccessDenied;  // the root

  Result<FinalTarget> followed = follow_links(entry.host_parent, entry.name());
  if (!followed.ok()) return followed.error();
  const FinalTarget& target = followed.value();
  const std::string target_path = join_host(target.directory, target.name);
  if (target.exists) {
    if (!S_ISREG(target.st.st_mode)) return DosError::kAccessDenied;
    // The same refusals as open_write: a read-only file, a busy one.
    int fd = open_retry(target_path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(errno, HostOp::kOpen);
    ::close(fd);
  }

  std::string temp =
      join_host(target.directory, ".") + target.name.substr(0, kTempNameKeep) + ".migra-XXXXXX";
  if (temp.size() > kMaxPendingPathLength) return DosError::kPathNotFound;
  TerminationSignalsBlocked blocked;
  // mkostemp creates the file exclusively (mode 0600) and tries new names
  // while a name is taken.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno, HostOp::kCreate);
  int slot = register_pending_replacement(temp);
  if (slot < 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return DosError::kTooManyOpenFiles;
  }
  replacements_[fd] = Replacement{temp, target_path, target.directory, slot};
  return fd;
}

DosError PosixFileSystem::commit_replacement(HostHandle h) {
  auto it = replacements_.find(h);
  if (it == replacements_.end()) return DosError::kInvalidHandle;
  const Replacement& rep = it->second;

  if (fsync_retry(h) != 0) {
    DosError error = dos_error_from_errno(errno, HostOp::kWrite);
    drop(it, true);
    return error;
  }
  mode_t mode = 0666 & ~umask_;
  struct stat st;
  if (::stat(rep.target.c_str(), &st) == 0) {
    // Owner first: changing it may clear the set-id bits that fchmod sets.
    struct stat mine;
    if (::fstat(h, &mine) == 0 && (mine.st_uid != st.st_uid || mine.st_gid != st.st_gid)) {
      if (::fchown(h, st.st_uid, st.st_gid) != 0) {
        // Only a privileged process may give a file away; the group may
        // still be kept.
        if (::fchown(h, static_cast<uid_t>(-1), st.st_gid) != 0) {
        }
      }
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    DosError error = dos_error_from_errno(errno, HostOp::kLookup);
    drop(it, true);
    return error;
  }
  if (::fchmod(h, mode) != 0) {
    DosError error = dos_error_from_errno(errno, HostOp::kWrite);
    drop(it, true);
    return error;
  }
  if (::close(h) != 0 && errno != EINTR) {
    DosError error = dos_error_from_errno(errno, HostOp::kClose);
    drop(it, false);
    return error;
  }
  if (::rename(rep.temp_path.c_str(), rep.target.c_str()) != 0) {
    DosError error = dos_error_from_errno(errno, HostOp::kCreate);
    drop(it, false);
    return error;
  }
  const std::string directory = rep.directory;
  unregister_pending_replacement(rep.slot);
  replacements_.erase(it);

  // Make the new directory entry durable. A directory that cannot be opened
  // for reading, or a file system that cannot sync one, leaves it to the host.
  DosError result = DosError::kNone;
  int dir_fd = open_retry(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    if (fsync_retry(dir_fd) != 0 && errno != EINVAL && errno != EROFS) {
      result = dos_error_from_errno(errno, HostOp::kWrite);
    }
    ::close(dir_fd);
  }
  return result;
}

void PosixFileSystem::discard_replacement(HostHandle h) {
  auto it = replacements_.find(h);
  if (it != replacements_.end()) drop(it, true);
}

void PosixFileSystem::drop(std::map<HostHandle, Replacement>::iterator it, bool close_handle) {
  if (close_handle) ::close(it->first);
  ::unlink(it->second.temp_path.c_str());
  unregister_pending_replacement(it->second.slot);
  replacements_.erase(it);
}

}  // namespace migra::posix
