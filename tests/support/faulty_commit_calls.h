// The host calls of a POSIX commit (CommitCalls) with faults put in: the way
// to reach a file system that cannot set an owner or permission bits, a close
// that fails, a share that holds a rename or a removal back or links no name,
// on demand.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/posix_files.h"

namespace migra::testing {

// The error each call fails with; 0 lets it through to the host. A failing
// close still closes the descriptor, as Linux does.
struct CommitFaults {
  int fchown = 0;
  int fchmod = 0;
  int close = 0;
  int rename = 0;  // for the first `rename_failures` renames
  int rename_failures = 0;
  int linkat = 0;
  int rename_unanswered = 0;  // the rename is done, then fails with this
  int fsync_directory = 0;    // the sync of a directory
  int unlink = 0;             // the removal of a new file let go: for the
  int unlink_failures = 0;    // first `unlink_failures` removals, 0: every one
};

// The faults that faulty_commit_calls() reads; one set at a time.
inline CommitFaults commit_faults;

// What the renames of faulty_commit_calls() saw: how many were asked for, and
// how many of them found the file to be renamed still open in this process.
struct CommitRenames {
  int calls = 0;
  int while_open = 0;
};
inline CommitRenames commit_renames;

// How many removals of a named new file faulty_commit_calls() was asked for.
inline int commit_unlinks = 0;

// The syncs, permission changes and renames of faulty_commit_calls(), in
// order: "fsync PATH", "writeback PATH" (the data sent, not waited for),
// "fchmod PATH" and "rename FROM TO",
// PATH as /proc/self/fd names the file ("(deleted)" for an unnamed one).
inline std::vector<std::string> commit_journal;

// The path of an open descriptor, as /proc/self/fd names it.
inline std::string path_of_descriptor(int fd) {
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Whether a descriptor of this process is open on the file at `path`.
inline bool open_in_this_process(const std::string& path) {
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) return false;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return false;
  bool open = false;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == real) open = true;
  }
  ::closedir(fds);
  return open;
}

inline posix::CommitCalls faulty_commit_calls() {
  posix::CommitCalls calls;
  calls.fchown = [](int fd, uid_t uid, gid_t gid) {
    if (commit_faults.fchown == 0) return ::fchown(fd, uid, gid);
    errno = commit_faults.fchown;
    return -1;
  };
  calls.fchmod = [](int fd, mode_t mode) {
    commit_journal.push_back("fchmod " + path_of_descriptor(fd));
    if (commit_faults.fchmod == 0) return ::fchmod(fd, mode);
    errno = commit_faults.fchmod;
    return -1;
  };
  calls.close = [](int fd) {
    const int closed = ::close(fd);
    if (commit_faults.close == 0) return closed;
    errno = commit_faults.close;
    return -1;
  };
  calls.rename = [](const char* from, const char* to) {
    ++commit_renames.calls;
    if (open_in_this_process(from)) ++commit_renames.while_open;
    if (commit_faults.rename != 0 && commit_renames.calls <= commit_faults.rename_failures) {
      errno = commit_faults.rename;
      return -1;
    }
    commit_journal.push_back(std::string("rename ") + from + " " + to);
    const int renamed = ::rename(from, to);
    if (renamed != 0 || commit_faults.rename_unanswered == 0) return renamed;
    errno = commit_faults.rename_unanswered;
    return -1;
  };
  calls.fsync = [](int fd) {
    commit_journal.push_back("fsync " + path_of_descriptor(fd));
    struct stat st;
    if (commit_faults.fsync_directory != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = commit_faults.fsync_directory;
      return -1;
    }
    return ::fsync(fd);
  };
  calls.start_writeback = [](int fd) {
    commit_journal.push_back("writeback " + path_of_descriptor(fd));
    posix::CommitCalls::send_to_disk(fd);
  };
  calls.linkat = [](int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (commit_faults.linkat == 0) return ::linkat(from_dir, from, to_dir, to, flags);
    errno = commit_faults.linkat;
    return -1;
  };
  calls.unlink = [](const char* path) {
    ++commit_unlinks;
    if (commit_faults.unlink != 0 &&
        (commit_faults.unlink_failures == 0 || commit_unlinks <= commit_faults.unlink_failures)) {
      errno = commit_faults.unlink;
      return -1;
    }
    return ::unlink(path);
  };
  return calls;
}

}  // namespace migra::testing
