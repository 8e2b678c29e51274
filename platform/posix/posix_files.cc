#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "platform/common/host_replacement.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_attributes.h"
#include "platform/posix/posix_temporaries.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

namespace {

// How much of a file one read takes from the host, for the reads that follow.
constexpr size_t kReadAhead = 64 * 1024;
// Symbolic links followed from a name to its final file.
constexpr int kMaxLinkHops = 40;
// How often, and how far apart, a rename or removal that a share holds back
// is tried: for up to five seconds in all.
constexpr int kRenameAttempts = 50;
constexpr useconds_t kRenamePause = 100 * 1000;

Result<size_t> read_some(int fd, uint8_t* buf, size_t n) {
  const ssize_t got = retry_after_signal(::read, fd, buf, n);
  if (got < 0) return dos_error_from_errno(errno, SystemCallKind::kRead, "read");
  return static_cast<size_t>(got);
}

int fsync_file(const CommitCalls& calls, int fd) { return retry_after_signal(calls.fsync, fd); }

// Whether a failed rename says that it was not done: a refusal that the
// kernel or the server gave. Any other failure (an input/output error, a
// share's client that lost its server or was ended while it waited for the
// answer) leaves it unknown whether the server renamed the file.
bool rename_refused(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case EEXIST:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
    case EXDEV:
    case EROFS:
    case ENOSPC:
    case EDQUOT:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
    case EMLINK:
    case EFAULT:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

bool is_directory_handle(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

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
      if (errno != ENOENT) {
        return dos_error_from_errno(errno, SystemCallKind::kLookup, "lstat", path);
      }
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
    if (length < 0) return dos_error_from_errno(errno, SystemCallKind::kLookup, "readlink", path);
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

// Syncs the regular file of that name. A file system that cannot sync a file
// (EINVAL, EROFS) leaves it to the host; anything else that stops the sync
// (no such file, not a regular file, a device error) is its failure.
DosError sync_named(const CommitCalls& calls, const std::string& path) {
  const int fd =
      retry_after_signal(::open, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", path);
  struct stat st;
  DosError result = DosError::kNone;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result = DosError::kAccessDenied;
  } else if (fsync_file(calls, fd) != 0 && errno != EINVAL && errno != EROFS) {
    result = dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync", path);
  }
  ::close(fd);
  return result;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const DriveTable& drives, Temporaries temporaries,
                                 CommitCalls calls)
    : drives_(drives), temporaries_(temporaries), calls_(calls) {
  umask_ = ::umask(0);
  ::umask(umask_);
}

Result<HostHandle> PosixFileSystem::open_read(const Bytes& path) {
  struct stat st;
  Result<int> fd = open_regular(path, st);
  if (fd.ok()) read_ahead_[fd.value()] = ReadAhead{};
  return fd;
}

Result<int> PosixFileSystem::open_regular(const Bytes& path, struct stat& st) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named || !entry.exists) return DosError::kFileNotFound;
  // Without blocking, so that a FIFO with no writer cannot hold the open.
  int fd = retry_after_signal(::open, entry.host_path.c_str(),
                              O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", entry.host_path);
  // Only a regular file holds lines: a directory is refused as DOS refuses its
  // name, and a FIFO or device (which could hang a read or never end) as well.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const DosError error =
        dos_error_from_errno(errno, SystemCallKind::kOpen, "fcntl", entry.host_path);
    ::close(fd);
    return error;
  }
  return fd;
}

Result<HostHandle> PosixFileSystem::open_write(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kFileNotFound;
  if (entry.components.empty()) return DosError::kAccessDenied;  // the root
  int fd = retry_after_signal(::open, entry.host_path.c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return dos_error_from_errno(errno,
                                entry.exists ? SystemCallKind::kOpen : SystemCallKind::kCreate,
                                "open", entry.host_path);
  }
  if (is_directory_handle(fd)) {
    ::close(fd);
    return DosError::kAccessDenied;
  }
  return fd;
}

Result<size_t> PosixFileSystem::read(HostHandle h, uint8_t* buf, size_t n) {
  auto ahead = read_ahead_.find(h);
  if (ahead == read_ahead_.end()) return read_some(h, buf, n);
  ReadAhead& r = ahead->second;
  size_t done = 0;
  while (done < n) {
    if (r.at == r.size) {
      if (!r.data) r.data = std::make_unique_for_overwrite<uint8_t[]>(kReadAhead);
      Result<size_t> got = read_some(h, r.data.get(), kReadAhead);
      r.size = got.ok() ? got.value() : 0;
      r.at = 0;
      if (!got.ok()) {
        if (done > 0) break;  // the failure comes with the next read
        return got.error();
      }
      if (got.value() == 0) break;
    }
    const size_t take = std::min(n - done, r.size - r.at);
    std::memcpy(buf + done, r.data.get() + r.at, take);
    r.at += take;
    done += take;
  }
  return done;
}

Result<size_t> PosixFileSystem::write(HostHandle h, const uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = retry_after_signal(::write, h, buf + done, n - done);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put == 0) break;  // nothing taken: the device is full
    const int error = errno;
    DosError mapped = dos_error_from_errno(error, SystemCallKind::kWrite, "write");
    // Once part of the data is in, a full disk shows as a short count.
    if (mapped == DosError::kDiskFull && done > 0) break;
    return mapped;
  }
  return done;
}

DosError PosixFileSystem::truncate(HostHandle h) {
  struct stat st;
  if (::fstat(h, &st) != 0) return dos_error_from_errno(errno, SystemCallKind::kWrite, "fstat");
  int flags = ::fcntl(h, F_GETFL);
  if (flags < 0) return dos_error_from_errno(errno, SystemCallKind::kWrite, "fcntl");
  if ((flags & O_ACCMODE) == O_RDONLY) return DosError::kAccessDenied;
  // A write of nothing to a device or pipe cuts nothing.
  if (!S_ISREG(st.st_mode)) return DosError::kNone;
  off_t position = ::lseek(h, 0, SEEK_CUR);
  if (position < 0) return dos_error_from_errno(errno, SystemCallKind::kWrite, "lseek");
  if (retry_after_signal(::ftruncate, h, position) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kWrite, "ftruncate");
  }
  return DosError::kNone;
}

DosError PosixFileSystem::close(HostHandle h) {
  read_ahead_.erase(h);
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(h) != 0 && errno != EINTR) {
    return dos_error_from_errno(errno, SystemCallKind::kClose, "close");
  }
  return DosError::kNone;
}

Result<std::unique_ptr<Replacement>> PosixFileSystem::open_replacement(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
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
    int fd = retry_after_signal(::open, target_path.c_str(),
                                O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", target_path);
    ::close(fd);
  }

  return open_new_file(target.directory, target.name, std::nullopt, Durability::kFull);
}

// A replacement's new file on this host. It is closed and removed, its name
// let go by the termination cleanup, unless it has taken the target's place.
class PosixFileSystem::PosixReplacement final : public common::HostReplacement {
 public:
  PosixReplacement(PosixFileSystem& files, int fd, NamedTemporary named, std::string directory,
                   std::string name, std::optional<struct stat> copy_of, Durability durability)
      : files_(files),
        fd_(fd),
        temp_path_(std::move(named.path)),
        slot_(named.slot),
        target_(join_host(directory, name)),
        directory_(std::move(directory)),
        name_(std::move(name)),
        copy_of_(copy_of),
        durability_(durability) {}
  ~PosixReplacement() override { discard(); }
  PosixReplacement(const PosixReplacement&) = delete;
  PosixReplacement& operator=(const PosixReplacement&) = delete;

  HostHandle handle() const override { return fd_; }
  DosError take_target_attributes() override;

 private:
  // See PosixFileSystem::open_replacement.
  DosError put_in_place() override;
  void discard() override;
  // Gives `fd` the owner, group and permission bits of the target (its ACL
  // and extended attributes too), or of the copy's source; notes the target
  // as it then was.
  DosError give_attributes(int fd);
  // Whether the target is as it was when its attributes were given: the same
  // file, or none, its status unchanged.
  bool target_unchanged() const;

  PosixFileSystem& files_;
  int fd_;                 // the new file; -1 once closed
  int copy_fd_ = -1;       // a named copy of an unnamed new file, while open
  std::string temp_path_;  // the temporary name; empty while it has none, or once kept
  int slot_;               // its slot in the signal-safe registry, while named
  std::string target_;     // host path of the file it replaces
  std::string directory_;  // host path of the directory holding both
  std::string name_;       // the target's name, for the temporary name
  // For a copy: the source's owner, group, permission bits and time, which
  // the new file takes instead of the target's.
  std::optional<struct stat> copy_of_;
  Durability durability_;                  // what the commit waits for
  bool given_ = false;                     // the attributes were given to fd_
  std::optional<struct stat> given_from_;  // the target then, if there was one
};

void PosixFileSystem::PosixReplacement::discard() {
  // An unnamed file is gone with its last descriptor.
  if (copy_fd_ >= 0) ::close(copy_fd_);
  if (fd_ >= 0) ::close(fd_);
  copy_fd_ = fd_ = -1;
  // A share's client may let go of the file a moment after the close
  // returns, and the share removes no file that is open (EBUSY).
  // One that cannot be removed otherwise (a share that stopped answering)
  // is noted, for the run to say so.
  if (!temp_path_.empty()) {
    for (int attempt = 1;; ++attempt) {
      if (files_.calls_.unlink(temp_path_.c_str()) == 0 || errno == ENOENT) break;
      if (errno != EBUSY || attempt == kRenameAttempts) {
        // Only logged: the name is noted below, for the run to tell.
        (void)dos_error_from_errno(errno, SystemCallKind::kCreate, "unlink", temp_path_);
        files_.left_.push_back(temp_path_.substr(temp_path_.rfind('/') + 1));
        break;
      }
      ::usleep(kRenamePause);
    }
    temp_path_.clear();
  }
  unregister_pending_file(slot_);
  slot_ = -1;
}

Result<std::unique_ptr<Replacement>> PosixFileSystem::open_new_file(
    const std::string& directory, const std::string& name, std::optional<struct stat> copy_of,
    Durability durability) {
  TerminationSignalsBlocked blocked;
  // Where the host allows it, the new file has no name until it is committed,
  // so that a kill leaves nothing behind.
  const int unnamed =
      temporaries_ == Temporaries::kNamed
          ? -1
          : retry_after_signal(::open, directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    if (::access(proc_fd_path(unnamed).c_str(), F_OK) == 0) {
      return std::unique_ptr<Replacement>(std::make_unique<PosixReplacement>(
          *this, unnamed, NamedTemporary{}, directory, name, copy_of, durability));
    }
    ::close(unnamed);  // no /proc to give it a name through later
  }
  Result<NamedTemporary> named = create_named_temporary(directory, name);
  if (!named.ok()) return named.error();
  const int fd = named.value().fd;
  return std::unique_ptr<Replacement>(std::make_unique<PosixReplacement>(
      *this, fd, std::move(named.value()), directory, name, copy_of, durability));
}

DosError PosixFileSystem::PosixReplacement::take_target_attributes() {
  if (fd_ < 0) return DosError::kInvalidHandle;  // committed or discarded already
  const DosError given = give_attributes(fd_);
  given_ = given == DosError::kNone;
  return given;
}

DosError PosixFileSystem::PosixReplacement::give_attributes(int fd) {
  const CommitCalls& calls = files_.calls_;
  const std::string& named = temp_path_.empty() ? target_ : temp_path_;
  // Owner first: changing it may clear the set-id bits that fchmod sets.
  mode_t mode = 0666 & ~files_.umask_;
  struct stat st;
  given_from_.reset();
  if (copy_of_) {
    mode = copy_of_->st_mode;
    if (!take_owner(calls, fd, *copy_of_)) mode &= ~mode_t{070};
    // The source's time, as a DOS copy keeps a file's date and time; a file
    // system that cannot keep it (or says it did and did not) leaves the
    // copy's own.
    const struct timespec times[2] = {{0, UTIME_OMIT}, copy_of_->st_mtim};
    ::futimens(fd, times);
  } else if (::stat(target_.c_str(), &st) == 0) {
    given_from_ = st;
    const bool same_group = take_owner(calls, fd, st);
    mode = copy_attributes(target_, fd, st.st_mode & 07777);
    if (!same_group) mode &= ~mode_t{070};
  } else if (errno != ENOENT) {
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", target_);
  }
  // A file system without permission bits (FAT through FUSE) says so and
  // leaves the file as it comes, as cp goes on; a share that takes the bits
  // and keeps none is the same.
  if (calls.fchmod(fd, mode) != 0 && !not_supported(errno)) {
    return dos_error_from_errno(errno, SystemCallKind::kWrite, "fchmod", named);
  }
  return DosError::kNone;
}

bool PosixFileSystem::PosixReplacement::target_unchanged() const {
  if (copy_of_) return true;  // the source's attributes were taken at its opening
  struct stat st;
  if (::stat(target_.c_str(), &st) != 0) return !given_from_ && errno == ENOENT;
  if (!given_from_) return false;
  const struct stat& was = *given_from_;
  return st.st_dev == was.st_dev && st.st_ino == was.st_ino && st.st_mode == was.st_mode &&
         st.st_uid == was.st_uid && st.st_gid == was.st_gid &&
         st.st_ctim.tv_sec == was.st_ctim.tv_sec && st.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

DosError PosixFileSystem::PosixReplacement::put_in_place() {
  if (fd_ < 0) return DosError::kInvalidHandle;  // committed or discarded already
  const CommitCalls& calls = files_.calls_;
  const bool full = durability_ == Durability::kFull;
  if (!full) calls.start_writeback(fd_);
  // From the moment the new file has a name until it has replaced the
  // target, a signal that ends the program waits: the short step runs whole,
  // and nothing is left for the signal's cleanup to find. Between the tries
  // of a rename that the share holds back, the signal comes through and its
  // cleanup removes the temporary file.
  std::optional<TerminationSignalsBlocked> blocked(std::in_place);
  if (temp_path_.empty()) {
    Result<NamedTemporary> linked = link_unnamed(calls, fd_, directory_, name_);
    if (!linked.ok()) {
      // A file system that links no name to it gets a named copy.
      linked = copy_unnamed(calls, fd_, directory_, name_, full);
      if (linked.ok()) copy_fd_ = linked.value().fd;
    }
    if (!linked.ok()) return linked.error();
    temp_path_ = linked.value().path;
    slot_ = linked.value().slot;
  }
  // The descriptor of the file that takes the target's name. A named copy
  // of the new file, or a target changed since, gets the attributes now.
  const int fd = copy_fd_ >= 0 ? copy_fd_ : fd_;
  if (!given_ || fd != fd_ || !target_unchanged()) {
    if (const DosError given = give_attributes(fd); given != DosError::kNone) return given;
  }
  // Closed before the rename: a network share (SMB) renames no file that is
  // open, and a close that fails (a client that writes back at the close)
  // fails the commit with the target as it was. Linux releases the
  // descriptor whatever close reports.
  const int closed = calls.close(fd);
  if (fd != fd_) ::close(fd_);
  copy_fd_ = fd_ = -1;
  if (closed != 0) return dos_error_from_errno(errno, SystemCallKind::kClose, "close", temp_path_);
  // This run's own lock on the target goes first: a share renames over no
  // file that is open.
  if (files_.before_replacing_) files_.before_replacing_(target_);
  // A share refuses a rename over a file that another client holds open
  // (EEXIST, EBUSY) until that client closes it: the rename is tried again
  // for a while.
  for (int attempt = 1;; ++attempt) {
    if (calls.rename(temp_path_.c_str(), target_.c_str()) == 0) break;
    const int error = errno;
    if ((error != EBUSY && error != EEXIST) || attempt == kRenameAttempts) {
      if (!rename_refused(error)) placement_ = Placement::kUnknown;
      return dos_error_from_errno(error, SystemCallKind::kCreate, "rename", target_);
    }
    blocked.reset();
    ::usleep(kRenamePause);
    blocked.emplace();
  }
  // Kept: the temporary name is the target's now.
  placement_ = Placement::kPlaced;
  temp_path_.clear();
  unregister_pending_file(slot_);
  slot_ = -1;
  blocked.reset();

  // Make the new directory entry durable. The new file is in place by now: a
  // failure here is still reported, and the file has already been replaced.
  // A directory that cannot be opened for reading, or a file system that
  // cannot sync one, leaves it to the host.
  DosError result = DosError::kNone;
  if (!full) return result;
  int dir_fd = retry_after_signal(::open, directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    if (fsync_file(calls, dir_fd) != 0 && errno != EINVAL && errno != EROFS) {
      result = dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync", directory_);
    }
    ::close(dir_fd);
  }
  return result;
}

DosError PosixFileSystem::sync(HostHandle h) {
  if (fsync_file(calls_, h) != 0)
    return dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync");
  return DosError::kNone;
}

DosError PosixFileSystem::sync_file(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok() || !resolved.value().exists) return DosError::kFileNotFound;
  return sync_named(calls_, resolved.value().host_path);
}

Result<EntryKind> PosixFileSystem::entry_kind(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  EntryKind kind;
  struct stat st;
  if (::lstat(entry.host_path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kind;
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "lstat", entry.host_path);
  }
  kind.link = S_ISLNK(st.st_mode);
  if (kind.link && ::stat(entry.host_path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kind;
    return dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", entry.host_path);
  }
  kind.type = S_ISREG(st.st_mode)   ? EntryKind::Type::kFile
              : S_ISDIR(st.st_mode) ? EntryKind::Type::kDirectory
                                    : EntryKind::Type::kDevice;
  kind.names = static_cast<uint32_t>(st.st_nlink);
  return kind;
}

Result<FileIdentity> PosixFileSystem::read_whole(const Bytes& path, Bytes& contents) {
  // The file's status as it was opened, which the read's room and the
  // identity come from.
  struct stat st;
  Result<int> opened = open_regular(path, st);
  if (!opened.ok()) {
    contents.clear();
    return opened.error();
  }
  const int fd = opened.value();
  // Read straight into `contents`, in room for the size the file has and a
  // byte more, so that the read after the last finds the end; a file that
  // grows meanwhile is read to its end all the same, in larger room. What it
  // held is read over, not cleared first: room it has already is not filled
  // with zeros before the read fills it.
  constexpr size_t kPiece = 64 * 1024;
  size_t filled = 0;
  const size_t room = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : kPiece;
  if (contents.size() < room) contents.resize(room);
  for (;;) {
    if (filled == contents.size()) contents.resize(filled + kPiece);
    Result<size_t> got = read_some(fd, reinterpret_cast<uint8_t*>(contents.data() + filled),
                                   contents.size() - filled);
    if (!got.ok()) {
      contents.clear();
      ::close(fd);
      return got.error();
    }
    if (got.value() == 0) break;
    filled += got.value();
  }
  contents.resize(filled);
  ::close(fd);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<int> PosixFileSystem::count_names(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named || entry.components.empty()) return 0;
  return count_entries(entry.host_parent, entry.name(), &drives_.listings());
}

Result<uint64_t> PosixFileSystem::free_space(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  struct statvfs disk {};
  if (retry_after_signal(::statvfs, resolved.value().host_parent.c_str(), &disk) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kOpen, "statvfs",
                                resolved.value().host_parent);
  }
  return static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
}

Result<Bytes> PosixFileSystem::name_on_disk(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named || entry.components.empty() || !entry.exists) return DosError::kFileNotFound;
  return drives_.names().from_host(entry.name());
}

}  // namespace migra::posix
