// End to end: a run killed (SIGKILL) while its interpreter is still making
// the backup. The interpreter goes on, and holds the data directory's lock
// and the data file's until it ends: a second run cannot convert meanwhile, so the orphan can
// never write converted data over the backup.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/range_lock.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::kIntroduction;
using testing::path_exists;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::report;
using testing::ScratchDir;
using testing::v10_file;
using testing::v11_file;
using testing::write_file;

// Waits up to twenty seconds for `done`; whether it came.
bool eventually(const std::function<bool()>& done) {
  return testing::poll_until(done, std::chrono::seconds(20));
}

// Whether another process holds the directory's lock.
bool locked(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return held;
}

ProcessSpec migra_in(const ScratchDir& dir, const std::string& comspec) {
  ProcessSpec spec = testing::migra_spec(dir.path());
  if (!comspec.empty()) spec.env.push_back("COMSPEC=" + comspec);
  spec.timeout_seconds = 10;
  return spec;
}

TEST(KilledRunTest, TheOrphanedInterpreterKeepsTheDataDirectoryLocked) {
  ScratchDir data, control;
  write_file(data.file("KIVOTA.DAT"), v10_file(4));
  // An interpreter that makes the backup only when told to (or after a
  // minute, should the test stop early), noting when it has started and when
  // it is done.
  const std::string interpreter = control.file("slow-copy");
  write_file(interpreter,
             "#!/bin/sh\n"
             "touch '" +
                 control.file("started") +
                 "'\n"
                 "n=0; while [ ! -e '" +
                 control.file("go") +
                 "' ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n + 1)); done\n"
                 "cat KIVOTA.DAT > KIVOTA.OLD\n"
                 "touch '" +
                 control.file("done") + "'\n");
  ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);

  const pid_t first = testing::start_process(migra_in(data, interpreter));
  // Whatever is left of the first run's group goes with the test, however
  // it ends.
  struct GroupKiller {
    pid_t group;
    ~GroupKiller() { kill(-group, SIGKILL); }
  } group_killer{first};
  ASSERT_TRUE(eventually([&] { return path_exists(control.file("started")); }));
  ASSERT_EQ(kill(first, SIGKILL), 0);
  const ProcessResult killed = testing::wait_process(first, 10);
  EXPECT_EQ(killed.signal, SIGKILL);

  // The interpreter lives on, and so do the locks, the directory's and the
  // data file's range: a second run stops at them and changes nothing.
  EXPECT_TRUE(locked(data.path()));
  EXPECT_TRUE(testing::data_file_range_held(data.file("KIVOTA.DAT")));
  const ProcessResult second = testing::run_process(migra_in(data, ""));
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(second.output, kIntroduction + report("Permission denied", "1A3C:00E3"));
  EXPECT_EQ(read_file(data.file("KIVOTA.DAT")), v10_file(4));

  // Once the orphan has made its backup and ended, the directory is free and
  // a run converts; the backup holds the old data.
  write_file(control.file("go"), "");
  EXPECT_TRUE(eventually([&] { return path_exists(control.file("done")); }));
  EXPECT_TRUE(eventually([&] { return !locked(data.path()); }));
  EXPECT_FALSE(testing::data_file_range_held(data.file("KIVOTA.DAT")));
  const ProcessResult third = testing::run_process(migra_in(data, ""));
  EXPECT_EQ(third.status, 0) << third.output;
  EXPECT_EQ(read_file(data.file("KIVOTA.DAT")), v11_file(4));
  EXPECT_EQ(read_file(data.file("KIVOTA.OLD")), v10_file(4));
}

}  // namespace
}  // namespace migra
