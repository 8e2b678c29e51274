/*
 * Gives the new file of a replacement a temporary name in the target's directory, by creating a
 * named file, by linking an unnamed one, or by copying an unnamed one into a created file. Each
 * way yields a descriptor, a path and a slot in the list of pending files. On failure no slot
 * stays taken. Linking hands back the caller's own descriptor, while copying returns a new one and
 * leaves the caller's open.
 */
#include "platform/posix/posix_temporaries.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include "platform/common/temporary_names.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

namespace {

// A seed from the kernel's random source; the clock and the process number
// where it gives none. (std::random_device would first probe the processor
// for its own random instructions, which a virtual machine may trap.)
uint32_t random_seed() {
  uint32_t seed = 0;
  // GRND_NONBLOCK makes the call fail instead of waiting while the kernel's source is not ready
  // yet. A short result counts as failure too.
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The shift puts the process number in the upper half: 5 gives 0x50000 and 6 gives 0x60000, so
  // neighbouring processes that read the same time still get different seeds.
  return static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) ^
         (static_cast<uint32_t>(::getpid()) << 16);
}

// The name of a temporary file beside `name` in `directory`, with a random
// ending: ".<NAME>.migra-XXXXXX".
std::string temporary_name(const std::string& directory, const std::string& name) {
  // Seeded once, at the first call. Later calls continue the sequence, so each retry in
  // link_unnamed draws a new ending.
  static std::mt19937_64 random(random_seed());
  return join_host(directory, common::temporary_name<char>(name, common::kPosixEnding, random()));
}

}  // namespace

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Result<NamedTemporary> create_named_temporary(const std::string& directory,
                                              const std::string& name) {
  // mkostemp's ending is as long as the host's own, of the same letters.
  std::string temp = join_host(directory, common::temporary_stem<char>(name)) +
                     std::string(common::kPosixEnding.length, 'X');
  // Checked before the file exists, as mkostemp replaces the X's in place and leaves the length
  // unchanged.
  if (temp.size() > kMaxPendingPathLength) return DosError::kPathNotFound;
  // mkostemp creates the file exclusively and tries new names while a name is
  // taken.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno, SystemCallKind::kCreate, "mkostemp", temp);
  int slot = register_pending_file(temp);
  // The file already exists here, so without a slot it is removed again rather than left where no
  // cleanup would find it.
  if (slot < 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return DosError::kTooManyOpenFiles;
  }
  return NamedTemporary{fd, std::move(temp), slot};
}

Result<NamedTemporary> link_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string temp = temporary_name(directory, name);
    if (temp.size() > kMaxPendingPathLength) return DosError::kPathNotFound;
    // Noted before the link is made, since the name is already known. Until linkat succeeds the
    // name may belong to another file, one more reason for holding the termination signals back.
    int slot = register_pending_file(temp);
    if (slot < 0) return DosError::kTooManyOpenFiles;
    // AT_SYMLINK_FOLLOW links the file behind the /proc entry. Without it, linkat would take the
    // symbolic link itself, which lies on another file system.
    if (calls.linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, temp.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
      return NamedTemporary{fd, std::move(temp), slot};
    }
    // Saved first, because unregistering could change errno.
    const int error = errno;
    unregister_pending_file(slot);
    // Only a taken name is worth another try; after 100 of them the result is kAccessDenied.
    if (error != EEXIST) {
      return dos_error_from_errno(error, SystemCallKind::kCreate, "linkat", temp);
    }
  }
  return DosError::kAccessDenied;
}

Result<NamedTemporary> copy_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name, bool sync) {
  // Opening through /proc gives a separate file offset starting at 0, so the copy begins at the
  // first byte and the position of `fd` does not move.
  const int in = retry_after_signal(::open, proc_fd_path(fd).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return dos_error_from_errno(errno, SystemCallKind::kOpen, "open", proc_fd_path(fd));
  Result<NamedTemporary> named = create_named_temporary(directory, name);
  if (!named.ok()) {
    ::close(in);
    return named.error();
  }
  const NamedTemporary& out = named.value();
  // The error argument is worked out before the body runs, so these calls cannot disturb the errno
  // it came from. The name stays noted until the file is unlinked.
  auto fail = [&](DosError error) {
    ::close(in);
    ::close(out.fd);
    ::unlink(out.path.c_str());
    unregister_pending_file(out.slot);
    return error;
  };
  uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t got = retry_after_signal(::read, in, buffer, sizeof buffer);
    if (got < 0) return fail(dos_error_from_errno(errno, SystemCallKind::kRead, "read"));
    if (got == 0) break;
    // A write may take only part: of 65536 bytes read, 40000 may go out first, then the other
    // 25536 from offset 40000.
    for (size_t done = 0; done < static_cast<size_t>(got);) {
      const ssize_t put =
          retry_after_signal(::write, out.fd, buffer + done, static_cast<size_t>(got) - done);
      if (put <= 0) {
        return fail(put == 0
                        ? DosError::kDiskFull
                        : dos_error_from_errno(errno, SystemCallKind::kWrite, "write", out.path));
      }
      done += static_cast<size_t>(put);
    }
  }
  if (sync && retry_after_signal(calls.fsync, out.fd) != 0) {
    return fail(dos_error_from_errno(errno, SystemCallKind::kWrite, "fsync", out.path));
  }
  ::close(in);
  return named;
}

}  // namespace migra::posix
