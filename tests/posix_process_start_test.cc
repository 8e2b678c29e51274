// What every program does first: closed standard descriptors opened on
// /dev/null, and SIGXFSZ ignored.
#include "platform/posix/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace migra::posix {
namespace {

// Exit codes of the child that runs prepare_process(): 0 when every check
// holds, otherwise the number of the first that failed.
int prepared_child(const std::vector<int>& closed) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (int fd : closed) close(fd);
    prepare_process();
    struct stat null_st;
    if (stat("/dev/null", &null_st) != 0) _exit(1);
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st;
      if (fstat(fd, &st) != 0) _exit(10 + fd);  // still closed
      bool was_closed = false;
      for (int c : closed) was_closed |= c == fd;
      if (!was_closed) continue;
      if (!S_ISCHR(st.st_mode) || st.st_rdev != null_st.st_rdev) _exit(20 + fd);
      const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(30 + fd);
    }
    // The next file opened gets a number above the standard ones.
    const int next = open("/dev/null", O_RDONLY);
    if (next <= 2) _exit(40);
    struct sigaction action;
    if (sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) _exit(50);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessStartTest, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  const std::vector<std::vector<int>> cases = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    EXPECT_EQ(prepared_child(closed), 0);
  }
}

}  // namespace
}  // namespace migra::posix
