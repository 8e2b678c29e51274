// The plain file work of the floors (migra_floor, migra_floor_two and its
// backup program): whole reads, and writes synced before they return.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace migra::bench {

inline bool read_all(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  return ::close(fd) == 0 && n == 0;
}

inline bool write_synced(const char* path, const std::string& bytes) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool synced = done == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

// A file of the converted size of `old_bytes`: every line 270 bytes and its
// CR LF, put in place of KIVOTA.DAT, synced, with its directory synced.
inline bool replace_converted(const std::string& old_bytes) {
  size_t lines = 0;
  for (size_t at = old_bytes.find("\r\n"); at != std::string::npos;
       at = old_bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  std::string new_bytes;
  new_bytes.reserve(lines * 272);
  for (size_t i = 0; i < lines; ++i) new_bytes.append(270, ' ').append("\r\n");
  if (!write_synced("KIVOTA.NEW", new_bytes) || ::rename("KIVOTA.NEW", "KIVOTA.DAT") != 0) {
    return false;
  }
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return false;
  return ::close(dir) == 0;
}

}  // namespace migra::bench
