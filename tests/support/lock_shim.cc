// A library that tests preload into migra and the programs it starts
// (LD_PRELOAD) to stand in for file systems whose locks do not work. The
// environment variable MIGRA_TEST_LOCKS chooses:
//   fail    flock, lockf and the fcntl lock commands (F_SETLK, F_SETLKW,
//           F_OFD_SETLK, F_OFD_SETLKW) fail with ENOLCK, as on a file system
//           without locks;
//   nobody  they succeed without locking anything, as on a network share
//           whose clients keep their locks each to itself;
//   replace-once, replace-always
//           a write lock of a file named KIVOTA.DAT (in any case) by fcntl
//           finds the file replaced by another program just before it is
//           taken: a copy of the file takes its name, then the lock goes to
//           the C library. Once in the process, or at every such lock.
// Unset or anything else: every call goes to the C library unchanged. Every
// other fcntl command always does, with its argument as given.
//
// It also stands in for a run that starts long after the files it finds
// were made: MIGRA_TEST_CLOCK_AHEAD=N puts the wall clock (time,
// gettimeofday, clock_gettime of the real-time clocks) N seconds on. Unset,
// the clock is the system's.
//
// And for a share that stops answering once a new file is made:
// MIGRA_TEST_NEW_FILES=unremovable makes an open of an unnamed file
// (O_TMPFILE) fail with EOPNOTSUPP, as on a share, so that new files have
// names, and the removal (unlink, unlinkat) of a name holding ".migra-" fail
// with ENOTCONN.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

enum class Mode { kReal, kFail, kNobody, kReplaceOnce, kReplaceAlways };

Mode mode() {
  const char* value = getenv("MIGRA_TEST_LOCKS");
  if (value == nullptr) return Mode::kReal;
  if (strcmp(value, "fail") == 0) return Mode::kFail;
  if (strcmp(value, "nobody") == 0) return Mode::kNobody;
  if (strcmp(value, "replace-once") == 0) return Mode::kReplaceOnce;
  if (strcmp(value, "replace-always") == 0) return Mode::kReplaceAlways;
  return Mode::kReal;
}

bool fails_or_locks_nobody(Mode m) { return m == Mode::kFail || m == Mode::kNobody; }

// What a lock call gives in the shim's mode: -1 with ENOLCK, or 0.
int shim_result(Mode m) {
  if (m == Mode::kNobody) return 0;
  errno = ENOLCK;
  return -1;
}

bool is_lock_command(int cmd) {
  switch (cmd) {
    case F_SETLK:
    case F_SETLKW:
#ifdef F_OFD_SETLK
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
#endif
      return true;
    default:
      return false;
  }
}

// The commands whose argument is a pointer; those that take none; every other
// takes an int.
bool takes_pointer(int cmd) {
  switch (cmd) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
#ifdef F_OFD_GETLK
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW:
#endif
#ifdef F_GETOWN_EX
    case F_GETOWN_EX:
    case F_SETOWN_EX:
#endif
#ifdef F_GET_RW_HINT
    case F_GET_RW_HINT:
    case F_SET_RW_HINT:
    case F_GET_FILE_RW_HINT:
    case F_SET_FILE_RW_HINT:
#endif
      return true;
    default:
      return false;
  }
}

bool takes_nothing(int cmd) {
  switch (cmd) {
    case F_GETFD:
    case F_GETFL:
    case F_GETOWN:
#ifdef F_GETSIG
    case F_GETSIG:
#endif
#ifdef F_GETLEASE
    case F_GETLEASE:
#endif
#ifdef F_GETPIPE_SZ
    case F_GETPIPE_SZ:
#endif
#ifdef F_GET_SEALS
    case F_GET_SEALS:
#endif
      return true;
    default:
      return false;
  }
}

using FcntlCall = int (*)(int, int, ...);

// The replacements made so far in this process.
int replacements = 0;

// Whether `path` names a file KIVOTA.DAT, in any case of its letters.
bool names_data_file(const char* path) {
  const char* name = strrchr(path, '/');
  return strcasecmp(name != nullptr ? name + 1 : path, "KIVOTA.DAT") == 0;
}

// Puts a copy of the regular file open as `fd` in the place of its name, as
// another program that rewrites the file through a new one would.
void replace_file_of(int fd) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !names_data_file(path)) return;
  char copy[4096 + 32];
  snprintf(copy, sizeof copy, "%s.shim-copy", path);
  const int from = open(path, O_RDONLY | O_CLOEXEC);
  const int to = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  bool copied = from >= 0 && to >= 0;
  char buffer[65536];
  ssize_t got = 0;
  while (copied && (got = read(from, buffer, sizeof buffer)) > 0) {
    copied = write(to, buffer, static_cast<size_t>(got)) == got;
  }
  copied = copied && got == 0;
  if (from >= 0) close(from);
  if (to >= 0) copied = close(to) == 0 && copied;
  if (copied && rename(copy, path) == 0) {
    ++replacements;
  } else if (to >= 0) {
    unlink(copy);
  }
}

// The call of the C library that `name` stands for, after this library;
// looked up at each call, so that the library needs nothing initialised.
template <typename Call>
Call next(const char* name) {
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

int forward(FcntlCall real, int fd, int cmd, va_list args) {
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  if (takes_pointer(cmd)) return real(fd, cmd, va_arg(args, void*));
  if (takes_nothing(cmd)) return real(fd, cmd);
  return real(fd, cmd, va_arg(args, int));
}

int shim_fcntl(const char* name, int fd, int cmd, va_list args) {
  const Mode m = mode();
  if (fails_or_locks_nobody(m) && is_lock_command(cmd)) return shim_result(m);
  if ((m == Mode::kReplaceAlways || (m == Mode::kReplaceOnce && replacements == 0)) &&
      is_lock_command(cmd)) {
    va_list peek;
    va_copy(peek, args);
    const struct flock* range = va_arg(peek, const struct flock*);
    va_end(peek);
    if (range != nullptr && range->l_type == F_WRLCK) replace_file_of(fd);
  }
  FcntlCall real = next<FcntlCall>(name);
  if (real == nullptr) real = next<FcntlCall>("fcntl");
  return forward(real, fd, cmd, args);
}

// Whether new files are named and cannot be removed.
bool new_files_unremovable() {
  const char* value = getenv("MIGRA_TEST_NEW_FILES");
  return value != nullptr && strcmp(value, "unremovable") == 0;
}

bool names_new_file(const char* path) { return strstr(path, ".migra-") != nullptr; }

// The mode argument of an open, which comes only with O_CREAT or O_TMPFILE.
mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int shim_open(const char* name, int dir, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && new_files_unremovable()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (dir == -1) {
    const auto real = next<int (*)(const char*, int, ...)>(name);
    return real ? real(path, flags, mode) : (errno = ENOSYS, -1);
  }
  const auto real = next<int (*)(int, const char*, int, ...)>(name);
  return real ? real(dir, path, flags, mode) : (errno = ENOSYS, -1);
}

// The seconds by which the wall clock is put on.
time_t clock_ahead() {
  const char* value = getenv("MIGRA_TEST_CLOCK_AHEAD");
  return value == nullptr ? 0 : static_cast<time_t>(strtol(value, nullptr, 10));
}

}  // namespace

extern "C" {

// The clocks are read by the system call itself, not looked up: a sanitizer's
// run-time reads them while it starts, before a look-up may allocate.
__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, struct timespec* now) {
  const int got = static_cast<int>(::syscall(SYS_clock_gettime, clock, now));
  if (got == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
    now->tv_sec += clock_ahead();
  }
  return got;
}

__attribute__((visibility("default"))) int gettimeofday(struct timeval* now, void*) {
  struct timespec exact {};
  if (clock_gettime(CLOCK_REALTIME, &exact) != 0) return -1;
  now->tv_sec = exact.tv_sec;
  now->tv_usec = static_cast<suseconds_t>(exact.tv_nsec / 1000);
  return 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return shim_open("open", -1, path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return shim_open("open64", -1, path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return shim_open("openat", dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  return shim_open("openat64", dir, path, flags, mode);
}

__attribute__((visibility("default"))) int unlink(const char* path) {
  if (new_files_unremovable() && names_new_file(path)) {
    errno = ENOTCONN;
    return -1;
  }
  const auto real = next<int (*)(const char*)>("unlink");
  return real ? real(path) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) int unlinkat(int dir, const char* path, int flags) {
  if (new_files_unremovable() && names_new_file(path)) {
    errno = ENOTCONN;
    return -1;
  }
  const auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return real ? real(dir, path, flags) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) time_t time(time_t* out) {
  struct timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return static_cast<time_t>(-1);
  if (out != nullptr) *out = now.tv_sec;
  return now.tv_sec;
}

__attribute__((visibility("default"))) int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  const int result = shim_fcntl("fcntl", fd, cmd, args);
  va_end(args);
  return result;
}

__attribute__((visibility("default"))) int fcntl64(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  const int result = shim_fcntl("fcntl64", fd, cmd, args);
  va_end(args);
  return result;
}

__attribute__((visibility("default"))) int flock(int fd, int operation) {
  const Mode m = mode();
  if (fails_or_locks_nobody(m)) return shim_result(m);
  const auto real = next<int (*)(int, int)>("flock");
  return real ? real(fd, operation) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) int lockf(int fd, int cmd, off_t len) {
  const Mode m = mode();
  if (fails_or_locks_nobody(m) && cmd != F_TEST) return shim_result(m);
  const auto real = next<int (*)(int, int, off_t)>("lockf");
  return real ? real(fd, cmd, len) : (errno = ENOSYS, -1);
}

__attribute__((visibility("default"))) int lockf64(int fd, int cmd, off_t len) {
  const Mode m = mode();
  if (fails_or_locks_nobody(m) && cmd != F_TEST) return shim_result(m);
  const auto real = next<int (*)(int, int, off_t)>("lockf64");
  return real ? real(fd, cmd, len) : (errno = ENOSYS, -1);
}

}  // extern "C"
