// The data directory's locks (conversion/data_file_lock.h) on the POSIX
// host's lock calls: who refuses whom, the file the name names, its release
// before the file is replaced, and the stale temporary files removed under
// both locks only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "conversion/data_file_lock.h"
#include "platform/posix/posix_copy.h"
#include "runtime/locks.h"
#include "tests/support/child_process.h"
#include "tests/support/posix_test_host.h"
#include "tests/support/range_lock.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using testing::data_file_range_held;
using testing::Descriptor;
using testing::directory_entries;
using testing::hold_data_file_range;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

std::unique_ptr<PosixHost> host_on(const ScratchDir& dir) {
  return testing::make_posix_test_host(dir.path(), testing::StartDrive::kD);
}

// Takes the data directory's locks as a run does, on the host's calls.
LockRefusal lock_data_directory_of(PosixHost& host) {
  LockService locks(host.directories());
  return take_data_directory_locks(locks);
}

// Holds the directory's flock as another run would.
int hold_directory(const ScratchDir& dir) { return testing::hold_directory(dir.path()); }

// The clock of a run an hour from now.
time_t an_hour_on() { return ::time(nullptr) + 3600; }

// Whichever lock another holds, the run is refused and told which; a data
// file that is not there, or not a regular file, is no reason to refuse.
TEST(PosixDataFileLockTest, WhoseLockRefusesTheRun) {
  struct Case {
    const char* what;
    // Makes the directory's entries; returns the descriptor of a lock it
    // holds, or -1.
    std::function<int(const ScratchDir&)> set_up;
    LockRefusal refusal;
  };
  const Case cases[] = {
      {"nobody holds anything",
       [](const ScratchDir& dir) {
         write_file(dir.file("KIVOTA.DAT"), "data");
         return -1;
       },
       LockRefusal::kNone},
      {"another holds the data file's range",
       [](const ScratchDir& dir) {
         write_file(dir.file("KIVOTA.DAT"), "data");
         return hold_data_file_range(dir.file("KIVOTA.DAT"));
       },
       LockRefusal::kDataFile},
      {"another holds the range of the data file named in small letters",
       [](const ScratchDir& dir) {
         write_file(dir.file("kivota.dat"), "data");
         return hold_data_file_range(dir.file("kivota.dat"));
       },
       LockRefusal::kDataFile},
      {"another holds the directory",
       [](const ScratchDir& dir) {
         write_file(dir.file("KIVOTA.DAT"), "data");
         return hold_directory(dir);
       },
       LockRefusal::kDirectory},
      {"no data file", [](const ScratchDir&) { return -1; }, LockRefusal::kNone},
      {"a FIFO named KIVOTA.DAT",
       [](const ScratchDir& dir) {
         EXPECT_EQ(mkfifo(dir.file("KIVOTA.DAT").c_str(), 0644), 0);
         return -1;
       },
       LockRefusal::kNone},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Descriptor held(c.set_up(dir));
    auto host = host_on(dir);
    EXPECT_EQ(lock_data_directory_of(*host), c.refusal) << c.what;
    // A run that got the locks holds the directory's, and the data file's
    // range where there is a regular data file: that range alone, far past
    // the data, whose bytes stay free (a share's Windows clients find the
    // ranges locked as mandatory).
    if (c.refusal == LockRefusal::kNone) {
      EXPECT_EQ(Descriptor(hold_directory(dir)).get(), -1) << c.what;
      struct stat st;
      if (stat(dir.file("KIVOTA.DAT").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        EXPECT_TRUE(data_file_range_held(dir.file("KIVOTA.DAT"))) << c.what;
        EXPECT_EQ(testing::held_lock(dir.file("KIVOTA.DAT"), 0, 0),
                  std::make_pair(static_cast<off_t>(kDataFileLockOffset),
                                 static_cast<off_t>(kDataFileLockLength)))
            << c.what;
        EXPECT_EQ(testing::held_lock(dir.file("KIVOTA.DAT"), 0, std::max<off_t>(st.st_size, 1)),
                  std::nullopt)
            << c.what;
      }
    }
  }
}

// The lock is on the file that the name names when it is taken: a lock left
// on a file that another has since replaced stands in nobody's way. It is
// held until the run's own replacement is about to take the name, and is
// let go then; the new file is free.
TEST(PosixDataFileLockTest, HeldOnTheNamedFileUntilItIsReplaced) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), "first");
  ASSERT_EQ(link(dir.file("KIVOTA.DAT").c_str(), dir.file("first").c_str()), 0);
  Descriptor stale(hold_data_file_range(dir.file("first")));
  ASSERT_GE(stale.get(), 0);
  write_file(dir.file("second"), "second");
  ASSERT_EQ(link(dir.file("second").c_str(), dir.file("second-link").c_str()), 0);
  ASSERT_EQ(rename(dir.file("second").c_str(), dir.file("KIVOTA.DAT").c_str()), 0);

  auto host = host_on(dir);
  ASSERT_EQ(lock_data_directory_of(*host), LockRefusal::kNone);
  EXPECT_TRUE(data_file_range_held(dir.file("KIVOTA.DAT")));

  FileSystem& files = host->files();
  Result<std::unique_ptr<Replacement>> h = files.open_replacement("KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  const std::string bytes = "third";
  ASSERT_TRUE(
      files.write(h.value()->handle(), reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
          .ok());
  EXPECT_TRUE(data_file_range_held(dir.file("second-link")));
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), "third");
  EXPECT_FALSE(data_file_range_held(dir.file("second-link")));
  EXPECT_FALSE(data_file_range_held(dir.file("KIVOTA.DAT")));
  // The directory stays locked to the end.
  EXPECT_EQ(Descriptor(hold_directory(dir)).get(), -1);
}

// A killed run's new files (named temporaries: where the system has no
// unnamed ones, or a run of the interpreter's copy) are removed by the next
// run that holds both locks, and by no other; nothing else is touched.
TEST(PosixDataFileLockTest, TheNextRunRemovesAKilledRunsTemporaries) {
  // The new files a run killed midway leaves: a replacement of the data file
  // and the interpreter's copy to the backup, made by the host itself.
  auto leave_killed_runs_files = [](const ScratchDir& dir) {
    const pid_t pid = fork();
    if (pid == 0) {
      auto host = host_on(dir);
      PosixFileSystem named(host->drives(), PosixFileSystem::Temporaries::kNamed);
      Result<HostHandle> source = named.open_read("KIVOTA.DAT");
      // Held until the end: a replacement let go would be discarded.
      Result<std::unique_ptr<Replacement>> data = named.open_replacement("KIVOTA.DAT");
      Result<std::unique_ptr<Replacement>> copy =
          source.ok() ? PosixCopies(named).open_copy("kivota.OLD", source.value())
                      : Result<std::unique_ptr<Replacement>>(source.error());
      _exit(data.ok() && copy.ok() ? 0 : 1);  // killed: nothing is cleaned up
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };
  // Entries of other names, or that are no regular files: kept always.
  const std::set<std::string> others = {
      "KIVOTA.DAT",
      ".KIVOTA.DAT.migra-",         // no ending
      ".KIVOTA.DAT.migra-abcde",    // five characters
      ".KIVOTA.DAT.migra-abcdefg",  // seven
      ".KIVOTA.DAT.migra-abc.de",   // a character mkostemp never gives
      ".NOTES.TXT.migra-abcdef",    // another file's
      "KIVOTA.DAT.migra-abcdef",    // no leading dot
      ".kivota.dat.migra-LINK00",   // a symbolic link
      ".kivota.old.migra-DIR000",   // a directory
      "target",                     // what the link points to
  };
  auto make_others = [](const ScratchDir& dir) {
    for (const char* name : {".KIVOTA.DAT.migra-", ".KIVOTA.DAT.migra-abcde",
                             ".KIVOTA.DAT.migra-abcdefg", ".KIVOTA.DAT.migra-abc.de",
                             ".NOTES.TXT.migra-abcdef", "KIVOTA.DAT.migra-abcdef", "target"}) {
      write_file(dir.file(name), "keep");
    }
    EXPECT_EQ(symlink("target", dir.file(".kivota.dat.migra-LINK00").c_str()), 0);
    EXPECT_EQ(mkdir(dir.file(".kivota.old.migra-DIR000").c_str(), 0755), 0);
  };

  struct Case {
    const char* what;
    std::function<int(const ScratchDir&)> hold;  // another's lock, or -1
    bool long_ago;  // the files were left long ago: the run's clock is an hour on
    bool set_back;  // their modification time is an hour back, as a copy gives it
    bool removed;
  };
  const auto nobody = [](const ScratchDir&) { return -1; };
  const Case cases[] = {
      {"both locks taken", nobody, true, false, true},
      // Where the locks exclude nobody, such a file may be another run's.
      {"both locks taken, the files written just now", nobody, false, false, false},
      // A copy that is about to take its name has the source's old time
      // already: only its change time tells that it was made just now.
      {"both locks taken, the files made just now with an old time", nobody, false, true, false},
      {"the directory held by another", hold_directory, true, false, false},
      {"the data file held by another",
       [](const ScratchDir& dir) { return hold_data_file_range(dir.file("KIVOTA.DAT")); }, true,
       false, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), "data");
    leave_killed_runs_files(dir);
    if (c.set_back) testing::age_files(dir.path(), ".migra-", 3600);
    make_others(dir);
    const std::set<std::string> before = directory_entries(dir.path());
    ASSERT_EQ(before.size(), others.size() + 2) << c.what;  // one of each run's files
    Descriptor held(c.hold(dir));
    // Under a held listing, as a run takes the lock, the listing that the
    // look-ups after it read is the directory as the removal left it.
    auto host = host_on(dir);
    if (c.long_ago) host->posix_directories().set_clock(an_hour_on);
    host->directories().hold_listings();
    lock_data_directory_of(*host);
    EXPECT_EQ(directory_entries(dir.path()), c.removed ? others : before) << c.what;
    EXPECT_EQ(read_file(dir.file("target")), "keep") << c.what;
    const Result<const common::Listing<std::string>*> listed = host->drives().listings().of(
        dir.path(),
        [&](common::Listing<std::string>& listing) { return list_directory(dir.path(), listing); });
    ASSERT_TRUE(listed.ok()) << c.what;
    std::set<std::string> seen(listed.value()->entries.begin(), listed.value()->entries.end());
    seen.erase(".");
    seen.erase("..");
    EXPECT_EQ(seen, directory_entries(dir.path())) << c.what;
  }

  // Without a data file there is no range to lock, and no run could have
  // left them while it was there: they are kept.
  ScratchDir bare;
  write_file(bare.file("KIVOTA.DAT"), "data");
  leave_killed_runs_files(bare);
  ASSERT_EQ(unlink(bare.file("KIVOTA.DAT").c_str()), 0);
  const std::set<std::string> left = directory_entries(bare.path());
  auto later = host_on(bare);
  later->posix_directories().set_clock(an_hour_on);
  EXPECT_EQ(lock_data_directory_of(*later), LockRefusal::kNone);
  EXPECT_EQ(directory_entries(bare.path()), left);
}

}  // namespace
}  // namespace migra::posix
