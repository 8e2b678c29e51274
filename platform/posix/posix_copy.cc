/*
 * Builds a copy in two steps that share one PosixFileSystem: open_copy checks the destination and
 * returns a replacement shaped after the open source, and copy_rest then moves the source's
 * remaining bytes into a handle. Both reach into that file system's own state, its drive table and
 * its read-ahead buffers. PosixCopyNames stands apart and answers questions about names from the
 * drive table alone.
 */
#include "platform/posix/posix_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/posix_attributes.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

namespace {

// The most bytes one in-kernel copy step moves.
constexpr size_t kCopyStep = size_t{1} << 30;

}  // namespace

Result<std::unique_ptr<Replacement>> PosixCopies::open_copy(const Bytes& path, HostHandle source) {
  struct stat from;
  if (::fstat(source, &from) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kOpen, "fstat");
  }
  Result<ResolvedPath> resolved = files_.drives_.resolve(path);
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
    // Opening without O_TRUNC leaves the old contents alone. Only whether the open succeeds
    // matters, so the descriptor is closed at once.
    if (S_ISREG(st.st_mode)) {
      // The same refusals as open_write: a read-only file, a busy one.
      int fd = retry_after_signal(::open, entry.host_path.c_str(),
                                  O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
      if (fd < 0) {
        return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", entry.host_path);
      }
      ::close(fd);
    } else if (!S_ISLNK(st.st_mode)) {
      // Directories, devices and pipes end here, while a symbolic link passes and is itself
      // replaced.
      return DosError::kAccessDenied;
    }
  }
  // Must come before open_new_file, which gets `from` as the model for the new file: a source of
  // mode 04755 without an ACL is passed on as 0755.
  from.st_mode = copy_mode(source, from.st_mode);
  return files_.open_new_file(entry.host_parent, entry.name(), from,
                              PosixFileSystem::Durability::kStarted);
}

Result<uint64_t> PosixCopies::copy_rest(HostHandle from, HostHandle to) {
  uint64_t copied = 0;
  // What was read ahead comes first; the host's position is past it.
  if (auto ahead = files_.read_ahead_.find(from); ahead != files_.read_ahead_.end()) {
    // With 4096 bytes read ahead and 1000 of them consumed, the 3096 left are written here and the
    // kernel goes on from offset 4096.
    PosixFileSystem::ReadAhead& r = ahead->second;
    if (r.at < r.size) {
      const size_t n = r.size - r.at;
      Result<size_t> put = files_.write(to, r.data.get() + r.at, n);
      if (!put.ok()) return put.error();
      if (put.value() < n) return DosError::kDiskFull;
      copied += n;
      // Marks the buffer as used up; otherwise a second call would write the same bytes again.
      r.at = r.size;
    }
  }
  for (;;) {
    // The null offsets make the kernel use and advance both descriptors' own positions, so each
    // step starts where the last one ended.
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
      return interpreter::copy_by_reads(files_, from, to, copied);
    }
    return dos_error_from_errno(errno, SystemCallKind::kWrite, "copy_file_range");
  }
}

// A name that does not exist yet is still a success, with its `exists` false.
Result<interpreter::NamedEntry> PosixCopyNames::resolve(const Bytes& path) {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  const ResolvedPath& entry = resolved.value();
  return interpreter::NamedEntry{entry.exists, entry.host_path,
                                 drives_.names().from_host(entry.name())};
}

// A failed look-up, such as a dangling link that is followed, counts as no directory.
bool PosixCopyNames::is_directory(const interpreter::NamedEntry& entry, bool follow_link) {
  struct stat st;
  const char* host_path = entry.place.c_str();
  return (follow_link ? ::stat(host_path, &st) : ::lstat(host_path, &st)) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace migra::posix
