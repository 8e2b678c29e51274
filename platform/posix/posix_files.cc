#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#include "platform/common/temporary_names.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

namespace {

// How much of a file one read takes from the host, for the reads that follow.
constexpr size_t kReadAhead = 64 * 1024;
// The most bytes one in-kernel copy step moves.
constexpr size_t kCopyStep = size_t{1} << 30;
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

// Sends the file's data to the disk without waiting for it, where the host
// can (Linux); elsewhere the data goes at the host's own pace.
void start_writeback(const CommitCalls& calls, int fd) { calls.start_writeback(fd); }

// The name under which /proc reaches an open descriptor.
std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The name of a temporary file beside `name` in `directory` but for its
// six-character ending: ".<NAME>.migra-".
std::string temporary_prefix(const std::string& directory, const std::string& name) {
  return join_host(directory, common::temporary_stem<char>(name));
}

// The name of a temporary file beside `name` in `directory`, with a random
// ending: ".<NAME>.migra-XXXXXX".
std::string temporary_name(const std::string& directory, const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random(std::random_device{}());
  std::string out = temporary_prefix(directory, name);
  for (int i = 0; i < 6; ++i) out += kLetters[random() % (sizeof kLetters - 1)];
  return out;
}

// A temporary file that has a name, noted where the termination cleanup
// finds it.
struct NamedTemporary {
  int fd = -1;
  std::string path;
  int slot = -1;
};

// Creates a new named temporary file exclusively (mode 0600). The caller
// holds the termination signals back.
Result<NamedTemporary> create_named_temporary(const std::string& directory,
                                              const std::string& name) {
  std::string temp = temporary_prefix(directory, name) + "XXXXXX";
  if (temp.size() > kMaxPendingPathLength) return DosError::kPathNotFound;
  // mkostemp creates the file exclusively and tries new names while a name is
  // taken.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno, SystemCallKind::kCreate, "mkostemp", temp);
  int slot = register_pending_file(temp);
  if (slot < 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return DosError::kTooManyOpenFiles;
  }
  return NamedTemporary{fd, std::move(temp), slot};
}

// Gives an unnamed file a temporary name beside `name`, noted for the
// termination cleanup first. The caller holds the termination signals back.
Result<NamedTemporary> link_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string temp = temporary_name(directory, name);
    if (temp.size() > kMaxPendingPathLength) return DosError::kPathNotFound;
    int slot = register_pending_file(temp);
    if (slot < 0) return DosError::kTooManyOpenFiles;
    if (calls.linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, temp.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
      return NamedTemporary{fd, std::move(temp), slot};
    }
    const int error = errno;
    unregister_pending_file(slot);
    if (error != EEXIST) {
      return dos_error_from_errno(error, SystemCallKind::kCreate, "linkat", temp);
    }
  }
  return DosError::kAccessDenied;
}

// Gives an unnamed file a name where its file system links none to it (a
// share that refuses link): a named temporary file beside `name` with its
// bytes, synced when `sync` asks. The caller holds the termination signals
// back.
Result<NamedTemporary> copy_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name, bool sync) {
  const int in = retry_after_signal(::open, proc_fd_path(fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", proc_fd_path(fd));
  Result<NamedTemporary> named = create_named_temporary(directory, name);
  if (!named.ok()) {
    ::close(in);
    return named.error();
  }
  const NamedTemporary& out = named.value();
  auto fail = [&](DosError error) {
    ::close(in);
    ::close(out.fd);
    ::unlink(out.path.c_str());
    unregister_pending_file(out.slot);
    return error;
  };
  uint8_t buffer[64 * 1024];
  for (;;) {
    Result<size_t> got = read_some(in, buffer, sizeof buffer);
    if (!got.ok()) return fail(got.error());
    if (got.value() == 0) break;
    for (size_t done = 0; done < got.value();) {
      const ssize_t put = retry_after_signal(::write, out.fd, buffer + done, got.value() - done);
      if (put <= 0) {
        return fail(put == 0
                        ? DosError::kDiskFull
                        : dos_error_from_errno(errno, SystemCallKind::kWrite, "write", out.path));
      }
      done += static_cast<size_t>(put);
    }
  }
  if (sync && fsync_file(calls, out.fd) != 0) {
    return fail(dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync", out.path));
  }
  ::close(in);
  return named;
}

// The extended attribute that holds a file's access ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// Whether a failure says that the file system has no such thing at all.
bool not_supported(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

// The value that `get(buffer, size)` reads (the getxattr calls' way: a size
// of 0 asks for the length); nullopt when there is none or it cannot be read.
template <class Get>
std::optional<std::string> read_attribute(Get get) {
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  return std::nullopt;
}

// The group permission bits that an access ACL (its attribute's value) grants
// the file's group: its group entry limited by its mask. Without the ACL, the
// permission bits' group part would be the mask, which may grant more. None
// when the value cannot be read.
mode_t acl_group_bits(const std::string& acl) {
  // A version word, then entries of a tag (16 bits), permissions (16 bits)
  // and an id (32 bits), little-endian.
  constexpr unsigned kGroupObject = 0x04, kMask = 0x10;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return 0;
  auto u16 = [&acl](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(acl[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(acl[at + 1])) << 8;
  };
  std::optional<unsigned> group, mask;
  for (size_t at = 4; at < acl.size(); at += 8) {
    if (u16(at) == kGroupObject) group = u16(at + 2) & 7;
    if (u16(at) == kMask) mask = u16(at + 2) & 7;
  }
  if (!group) return 0;
  return static_cast<mode_t>((*group & mask.value_or(7)) << 3);
}

// Gives the new file `to` the extended attributes of the file at `from`
// (its access ACL among them) where the file systems have them. One that
// cannot be read or set is passed over: a label only the system sets, a
// file system without them. Returns the permission bits that the new file
// may take from `mode`, the old file's: its group bits narrowed to what its
// ACL grants when the ACL could not come across.
mode_t copy_attributes(const std::string& from, int to, mode_t mode) {
  // The ACL first: a file system that has no extended attributes at all says
  // so here, and is not asked for their list (which a share's client may
  // answer by dropping its connection).
  std::optional<std::string> acl = read_attribute(
      [&](void* buffer, size_t n) { return ::lgetxattr(from.c_str(), kAccessAcl, buffer, n); });
  if (!acl && not_supported(errno)) return mode;
  std::optional<std::string> names = read_attribute([&](void* buffer, size_t n) {
    return ::llistxattr(from.c_str(), static_cast<char*>(buffer), n);
  });
  if (names) {
    for (size_t at = 0; at < names->size();) {
      const std::string name = names->c_str() + at;
      at += name.size() + 1;
      if (name.empty() || name == kAccessAcl) continue;
      std::optional<std::string> value = read_attribute([&](void* buffer, size_t n) {
        return ::lgetxattr(from.c_str(), name.c_str(), buffer, n);
      });
      if (value) ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0);
    }
  }
  if (!acl) {
    // An ACL that the new file took from its directory's default ACL is not
    // the old file's.
    ::fremovexattr(to, kAccessAcl);
    return mode;
  }
  if (::fsetxattr(to, kAccessAcl, acl->data(), acl->size(), 0) == 0) return mode;
  return (mode & ~mode_t{070}) | acl_group_bits(*acl);
}

// The permission bits that a copy of the open file `fd` may have: its own
// without the set-id and sticky bits, the group's as its ACL grants them.
mode_t copy_mode(int fd, mode_t mode) {
  mode &= 0777;
  std::optional<std::string> acl = read_attribute(
      [&](void* buffer, size_t n) { return ::fgetxattr(fd, kAccessAcl, buffer, n); });
  if (acl) mode = (mode & ~mode_t{070}) | acl_group_bits(*acl);
  return mode;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const DriveTable& drives, Temporaries temporaries,
                                 CommitCalls calls)
    : drives_(drives), temporaries_(temporaries), calls_(calls) {
  umask_ = ::umask(0);
  ::umask(umask_);
}

PosixFileSystem::~PosixFileSystem() {
  while (!replacements_.empty()) drop(replacements_.begin(), true);
}

Result<HostHandle> PosixFileSystem::open_read(const Bytes& path) {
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
  struct stat st;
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
  read_ahead_[fd] = ReadAhead{};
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
  auto it = replacements_.find(h);
  if (it != replacements_.end()) {
    drop(it, true);
    return DosError::kNone;
  }
  // Linux releases the descriptor even when close reports EINTR.
  if (::close(h) != 0 && errno != EINTR) {
    return dos_error_from_errno(errno, SystemCallKind::kClose, "close");
  }
  return DosError::kNone;
}

Result<HostHandle> PosixFileSystem::open_replacement(const Bytes& path) {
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

  return open_new_file(target.directory, target.name, std::nullopt);
}

Result<HostHandle> PosixFileSystem::open_copy(const Bytes& path, HostHandle source) {
  struct stat from;
  if (::fstat(source, &from) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kOpen, "fstat");
  }
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named) return DosError::kFileNotFound;
  if (entry.components.empty()) return DosError::kAccessDenied;  // the root
  if (entry.exists) {
    // The entry itself, not what a link of that name points to.
    struct stat st;
    if (::lstat(entry.host_path.c_str(), &st) != 0) {
      return dos_error_from_errno(errno, SystemCallKind::kLookup, "lstat", entry.host_path);
    }
    if (S_ISREG(st.st_mode)) {
      // The same refusals as open_write: a read-only file, a busy one.
      int fd = retry_after_signal(::open, entry.host_path.c_str(),
                                  O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
      if (fd < 0) {
        return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", entry.host_path);
      }
      ::close(fd);
    } else if (!S_ISLNK(st.st_mode)) {
      return DosError::kAccessDenied;
    }
  }
  from.st_mode = copy_mode(source, from.st_mode);
  return open_new_file(entry.host_parent, entry.name(), from);
}

Result<HostHandle> PosixFileSystem::open_new_file(const std::string& directory,
                                                  const std::string& name,
                                                  std::optional<struct stat> copy_of) {
  const std::string target_path = join_host(directory, name);
  TerminationSignalsBlocked blocked;
  // Where the host allows it, the new file has no name until it is committed,
  // so that a kill leaves nothing behind.
  const int unnamed =
      temporaries_ == Temporaries::kNamed
          ? -1
          : retry_after_signal(::open, directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    if (::access(proc_fd_path(unnamed).c_str(), F_OK) == 0) {
      replacements_[unnamed] = Replacement{"", target_path, directory, -1, name, copy_of};
      return unnamed;
    }
    ::close(unnamed);  // no /proc to give it a name through later
  }
  Result<NamedTemporary> named = create_named_temporary(directory, name);
  if (!named.ok()) return named.error();
  replacements_[named.value().fd] =
      Replacement{named.value().path, target_path, directory, named.value().slot, name, copy_of};
  return named.value().fd;
}

DosError PosixFileSystem::commit_replacement(HostHandle h) {
  auto it = replacements_.find(h);
  if (it == replacements_.end()) return DosError::kInvalidHandle;
  Replacement& rep = it->second;
  if (durability_ == Durability::kStarted) start_writeback(calls_, h);
  // From the moment the new file has a name until it has replaced the
  // target, a signal that ends the program waits: the short step runs whole,
  // and nothing is left for the signal's cleanup to find. Between the tries
  // of a rename that the share holds back, the signal comes through and its
  // cleanup removes the temporary file.
  std::optional<TerminationSignalsBlocked> blocked(std::in_place);
  // The descriptor of the file that takes the target's name: the new file,
  // or the named copy of an unnamed one whose file system links no name to
  // it.
  int fd = h;
  auto fail = [&](DosError error) {
    if (fd != h) ::close(fd);
    drop(it, true);
    return error;
  };
  if (rep.temp_path.empty()) {
    Result<NamedTemporary> linked = link_unnamed(calls_, h, rep.directory, rep.name);
    if (!linked.ok()) {
      linked = copy_unnamed(calls_, h, rep.directory, rep.name, durability_ == Durability::kFull);
      if (linked.ok()) fd = linked.value().fd;
    }
    if (!linked.ok()) return fail(linked.error());
    rep.temp_path = linked.value().path;
    rep.slot = linked.value().slot;
  }
  // Owner first: changing it may clear the set-id bits that fchmod sets.
  // Only a privileged process may give a file away; the group may still be
  // kept.
  // Group bits are for the group they were given to alone: where the new
  // file cannot have that group, it gets none.
  auto take_owner = [&](const struct stat& owner) {
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return false;
    if ((mine.st_uid != owner.st_uid || mine.st_gid != owner.st_gid) &&
        calls_.fchown(fd, owner.st_uid, owner.st_gid) != 0) {
      calls_.fchown(fd, static_cast<uid_t>(-1), owner.st_gid);
    }
    return ::fstat(fd, &mine) == 0 && mine.st_gid == owner.st_gid;
  };
  mode_t mode = 0666 & ~umask_;
  struct stat st;
  if (rep.copy_of) {
    mode = rep.copy_of->st_mode;
    if (!take_owner(*rep.copy_of)) mode &= ~mode_t{070};
    // The source's time, as a DOS copy keeps a file's date and time; a file
    // system that cannot keep it (or says it did and did not) leaves the
    // copy's own.
    const struct timespec times[2] = {{0, UTIME_OMIT}, rep.copy_of->st_mtim};
    ::futimens(fd, times);
  } else if (::stat(rep.target.c_str(), &st) == 0) {
    const bool same_group = take_owner(st);
    mode = copy_attributes(rep.target, fd, st.st_mode & 07777);
    if (!same_group) mode &= ~mode_t{070};
  } else if (errno != ENOENT) {
    return fail(dos_error_from_errno(errno, SystemCallKind::kLookup, "stat", rep.target));
  }
  // A file system without permission bits (FAT through FUSE) says so and
  // leaves the file as it comes, as cp goes on; a share that takes the bits
  // and keeps none is the same.
  if (calls_.fchmod(fd, mode) != 0 && !not_supported(errno)) {
    return fail(dos_error_from_errno(errno, SystemCallKind::kWrite, "fchmod", rep.temp_path));
  }
  // Closed before the rename: a network share (SMB) renames no file that is
  // open, and a close that fails (a client that writes back at the close)
  // fails the commit with the target as it was. Linux releases the
  // descriptor whatever close reports.
  const int closed = calls_.close(fd);
  if (fd != h) ::close(h);
  if (closed != 0) {
    const DosError error =
        dos_error_from_errno(errno, SystemCallKind::kClose, "close", rep.temp_path);
    drop(it, false);
    return error;
  }
  // This run's own lock on the target goes first: a share renames over no
  // file that is open.
  if (before_replacing_) before_replacing_(rep.target);
  // A share refuses a rename over a file that another client holds open
  // (EEXIST, EBUSY) until that client closes it: the rename is tried again
  // for a while.
  for (int attempt = 1;; ++attempt) {
    if (calls_.rename(rep.temp_path.c_str(), rep.target.c_str()) == 0) break;
    const int error = errno;
    if ((error != EBUSY && error != EEXIST) || attempt == kRenameAttempts) {
      const DosError mapped =
          dos_error_from_errno(error, SystemCallKind::kCreate, "rename", rep.target);
      drop(it, false);
      return mapped;
    }
    blocked.reset();
    ::usleep(kRenamePause);
    blocked.emplace();
  }
  unregister_pending_file(rep.slot);
  blocked.reset();
  const std::string directory = rep.directory;
  replacements_.erase(it);

  // Make the new directory entry durable. The new file is in place by now: a
  // failure here is still reported, and the file has already been replaced.
  // A directory that cannot be opened for reading, or a file system that
  // cannot sync one, leaves it to the host.
  DosError result = DosError::kNone;
  if (durability_ != Durability::kFull) return result;
  int dir_fd = retry_after_signal(::open, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    if (fsync_file(calls_, dir_fd) != 0 && errno != EINVAL && errno != EROFS) {
      result = dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync", directory);
    }
    ::close(dir_fd);
  }
  return result;
}

Result<uint64_t> PosixFileSystem::copy_rest(HostHandle from, HostHandle to) {
  uint64_t copied = 0;
  // What was read ahead comes first; the host's position is past it.
  if (auto ahead = read_ahead_.find(from); ahead != read_ahead_.end()) {
    ReadAhead& r = ahead->second;
    if (r.at < r.size) {
      const size_t n = r.size - r.at;
      Result<size_t> put = write(to, r.data.get() + r.at, n);
      if (!put.ok()) return put.error();
      if (put.value() < n) return DosError::kDiskFull;
      copied += n;
      r.at = r.size;
    }
  }
  bool in_kernel = true;
  for (;;) {
    if (in_kernel) {
      const ssize_t n =
          retry_after_signal(::copy_file_range, from, nullptr, to, nullptr, kCopyStep, 0u);
      if (n > 0) {
        copied += static_cast<uint64_t>(n);
        continue;
      }
      if (n == 0) return copied;
      // Kernels and file systems that cannot copy between these two files
      // say so before anything is copied.
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
        in_kernel = false;
        continue;
      }
      return dos_error_from_errno(errno, SystemCallKind::kWrite, "copy_file_range");
    }
    uint8_t buffer[64 * 1024];
    Result<size_t> got = read(from, buffer, sizeof buffer);
    if (!got.ok()) return got.error();
    if (got.value() == 0) return copied;
    Result<size_t> put = write(to, buffer, got.value());
    if (!put.ok()) return put.error();
    if (put.value() < got.value()) return DosError::kDiskFull;
    copied += got.value();
  }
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
  return kind;
}

void PosixFileSystem::discard_replacement(HostHandle h) {
  auto it = replacements_.find(h);
  if (it != replacements_.end()) drop(it, true);
}

void PosixFileSystem::drop(std::map<HostHandle, Replacement>::iterator it, bool close_handle) {
  if (close_handle) ::close(it->first);  // an unnamed file is gone with its last descriptor
  // A share's client may let go of the file a moment after the close
  // returns, and the share removes no file that is open (EBUSY).
  if (!it->second.temp_path.empty()) {
    for (int attempt = 1;
         ::unlink(it->second.temp_path.c_str()) != 0 && errno == EBUSY && attempt < kRenameAttempts;
         ++attempt) {
      ::usleep(kRenamePause);
    }
  }
  unregister_pending_file(it->second.slot);
  replacements_.erase(it);
}

Result<FileIdentity> PosixFileSystem::read_whole(const Bytes& path, Bytes& contents) {
  contents.clear();
  Result<HostHandle> opened = open_read(path);
  if (!opened.ok()) return opened.error();
  const int fd = opened.value();
  read_ahead_.erase(fd);  // read here in large pieces of its own
  auto fail = [fd](DosError error) {
    ::close(fd);
    return error;
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    return fail(dos_error_from_errno(errno, SystemCallKind::kRead, "fstat"));
  }
  if (st.st_size > 0) contents.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[64 * 1024];
  for (;;) {
    Result<size_t> got = read_some(fd, buffer, sizeof buffer);
    if (!got.ok()) return fail(got.error());
    if (got.value() == 0) break;
    contents.append(reinterpret_cast<const char*>(buffer), got.value());
  }
  ::close(fd);
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Result<int> PosixFileSystem::count_names(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  if (!entry.named || entry.components.empty()) return 0;
  return count_entries(entry.host_parent, entry.name());
}

}  // namespace migra::posix
