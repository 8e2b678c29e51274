// The host calls of a POSIX commit (CommitCalls) with faults put in: the way
// to reach a file system that cannot set an owner or permission bits, and a
// close that fails, on demand.
#pragma once

#include <cerrno>

#include "platform/posix/posix_files.h"

namespace migra::testing {

// The error each call fails with; 0 lets it through to the host. A failing
// close still closes the descriptor, as Linux does.
struct CommitFaults {
  int fchown = 0;
  int fchmod = 0;
  int close = 0;
};

// The faults that faulty_commit_calls() reads; one set at a time.
inline CommitFaults commit_faults;

inline posix::CommitCalls faulty_commit_calls() {
  posix::CommitCalls calls;
  calls.fchown = [](int fd, uid_t uid, gid_t gid) {
    if (commit_faults.fchown == 0) return ::fchown(fd, uid, gid);
    errno = commit_faults.fchown;
    return -1;
  };
  calls.fchmod = [](int fd, mode_t mode) {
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
  return calls;
}

}  // namespace migra::testing
