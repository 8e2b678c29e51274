// The lock on the current directory on POSIX: one holder at a time, no file
// left behind, released when its holder ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/support/posix_test_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

std::unique_ptr<PosixHost> host_on(const testing::ScratchDir& dir) {
  return testing::make_posix_test_host(dir.path(), testing::StartDrive::kD);
}

TEST(PosixDirectoryLockTest, OneHolderAtATimeAndNothingLeftBehind) {
  testing::ScratchDir dir, other;
  auto first = host_on(dir);
  auto second = host_on(dir);
  auto elsewhere = host_on(other);
  EXPECT_EQ(first->directories().lock_current_directory(), LockStatus::kTaken);
  EXPECT_EQ(second->directories().lock_current_directory(), LockStatus::kHeld);
  EXPECT_EQ(elsewhere->directories().lock_current_directory(), LockStatus::kTaken);
  EXPECT_EQ(testing::directory_entries(dir.path()), std::set<std::string>());

  // A process that ends gives its lock back.
  testing::ScratchDir third;
  const pid_t pid = fork();
  if (pid == 0)
    _exit(host_on(third)->directories().lock_current_directory() == LockStatus::kTaken ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(host_on(third)->directories().lock_current_directory(), LockStatus::kTaken);
}

}  // namespace
}  // namespace migra::posix
