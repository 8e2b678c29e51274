// The new file of a replacement on the POSIX host: the names it has while
// it is pending, noted for the termination cleanup, and the name an unnamed
// one (O_TMPFILE) takes at the commit.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <string>

#include "platform/posix/posix_files.h"
#include "runtime/result.h"

namespace migra::posix {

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

// The name under which /proc reaches an open descriptor.
std::string proc_fd_path(int fd);

// A temporary file that has a name, noted where the termination cleanup
// finds it.
struct NamedTemporary {
  int fd = -1;
  std::string path;
  int slot = -1;
};

// Creates a new named temporary file ".<NAME>.migra-XXXXXX" beside `name` in
// `directory`, exclusively (mode 0600). The caller holds the termination
// signals back.
Result<NamedTemporary> create_named_temporary(const std::string& directory,
                                              const std::string& name);

// Gives an unnamed file a temporary name beside `name`, noted for the
// termination cleanup first. The caller holds the termination signals back.
Result<NamedTemporary> link_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name);

// Gives an unnamed file a name where its file system links none to it (a
// share that refuses link): a named temporary file beside `name` with its
// bytes, synced when `sync` asks. The caller holds the termination signals
// back.
Result<NamedTemporary> copy_unnamed(const CommitCalls& calls, int fd, const std::string& directory,
                                    const std::string& name, bool sync);

}  // namespace migra::posix
