// The least a whole run must do, in one process, built and linked as migra
// is: read KIVOTA.DAT, write and sync the backup (kivota.OLD, the name the
// interpreter's copy gives it), write and sync a file of the converted size
// (every line 270 bytes and its CR LF), rename it over KIVOTA.DAT and sync
// the directory. The benchmarks measure the real run, which takes two
// processes and converts field by field, against it.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace {

bool read_all(const char* path, std::string& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
  return ::close(fd) == 0 && n == 0;
}

bool write_synced(const char* path, const std::string& bytes) {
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

}  // namespace

int main() {
  std::string old_bytes;
  if (!read_all("KIVOTA.DAT", old_bytes)) return 1;
  size_t lines = 0;
  for (size_t at = old_bytes.find("\r\n"); at != std::string::npos;
       at = old_bytes.find("\r\n", at + 2)) {
    ++lines;
  }
  std::string new_bytes;
  new_bytes.reserve(lines * 272);
  for (size_t i = 0; i < lines; ++i) new_bytes.append(270, ' ').append("\r\n");
  if (!write_synced("kivota.OLD", old_bytes) || !write_synced("KIVOTA.NEW", new_bytes) ||
      ::rename("KIVOTA.NEW", "KIVOTA.DAT") != 0) {
    return 1;
  }
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0) return 1;
  return ::close(dir) == 0 ? 0 : 1;
}
