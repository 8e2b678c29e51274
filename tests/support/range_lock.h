// The data file's lock range as another holder sees it on POSIX: a test that
// stands for another run (on this machine or, through a share, another one)
// takes it or looks whether it is free, with open file description locks,
// which exclude each other even within one process.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "conversion/data_file_lock.h"

namespace migra::testing {

// Holds the directory's flock as another run would: the descriptor, or -1.
inline int hold_directory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline struct flock data_file_range(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(kDataFileLockOffset);
  range.l_len = static_cast<off_t>(kDataFileLockLength);
  return range;
}

// Takes the range of the file at `path` without waiting: the descriptor that
// holds it (closing it lets it go), or -1 when it cannot be had.
inline int hold_data_file_range(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock range = data_file_range(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether some descriptor holds the range of the file at `path`.
inline bool data_file_range_held(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock range = data_file_range(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// A lock that some descriptor holds on the file at `path` over `length`
// bytes from `start` (0: to the end of any file), as another descriptor
// finds it: its start and length; none when the bytes are free.
inline std::optional<std::pair<off_t, off_t>> held_lock(const std::string& path, off_t start,
                                                        off_t length) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &range) == 0;
  ::close(fd);
  if (!asked || range.l_type == F_UNLCK) return std::nullopt;
  return std::make_pair(range.l_start, range.l_len);
}

}  // namespace migra::testing
