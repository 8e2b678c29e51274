// End to end: the locks of a run on POSIX. Another holder of the data
// directory or of the data file's byte range stops a run at error 70, which
// names the holder on standard error; where locks fail or exclude nobody
// (the lock shim), a run converts all the same; a killed run's temporary
// files go with the next run that holds both locks.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/range_lock.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::Descriptor;
using testing::directory_entries;
using testing::kIntroduction;
using testing::LockShim;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::report;
using testing::ScratchDir;
using testing::v10_file;
using testing::v11_file;
using testing::write_file;

ProcessSpec migra_in(const ScratchDir& dir) {
  ProcessSpec spec = testing::migra_spec(dir.path());
  spec.timeout_seconds = 10;
  return spec;
}

using testing::hold_directory;

// Another run here, or one on another computer through a share: the run
// touches nothing and says who holds what; once the holder is gone, the run
// converts.
TEST(LocksTest, AHeldLockStopsTheRunAndIsNamed) {
  struct Case {
    const char* what;
    // The data file's name, as the folder spells it; the line names it so.
    const char* name;
    int (*hold)(const ScratchDir&, const char* name);
    const std::string& line;
  };
  const auto hold_range = [](const ScratchDir& dir, const char* name) {
    return testing::hold_data_file_range(dir.file(name));
  };
  const Case cases[] = {
      {"the data directory", "KIVOTA.DAT",
       [](const ScratchDir& dir, const char*) { return hold_directory(dir.path()); },
       testing::kDirectoryHeld},
      {"the data file's range", "KIVOTA.DAT", hold_range, testing::kDataFileHeld},
      {"the range of a data file spelled in small letters", "kivota.dat", hold_range,
       testing::kDataFileHeld},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.file(c.name), v10_file(5));
    Descriptor held(c.hold(dir, c.name));
    ASSERT_GE(held.get(), 0) << c.what;
    const ProcessResult blocked = testing::run_process(migra_in(dir));
    EXPECT_EQ(blocked.status, 255) << c.what;
    EXPECT_EQ(blocked.output, kIntroduction + report("Permission denied", "1A3C:00E3")) << c.what;
    std::string line = c.line;
    if (const size_t at = line.find("KIVOTA.DAT"); at != std::string::npos) {
      line.replace(at, 10, c.name);
    }
    EXPECT_EQ(blocked.errors, "migra: " + dir.path() + ": " + line + "\n") << c.what;
    // -q leaves the line out, as it does every closing line.
    ProcessSpec quiet = migra_in(dir);
    quiet.args.push_back("-q");
    EXPECT_EQ(testing::run_process(quiet).errors, "") << c.what;
    EXPECT_EQ(read_file(dir.file(c.name)), v10_file(5)) << c.what;
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>{c.name}) << c.what;

    held.reset();
    const ProcessResult free = testing::run_process(migra_in(dir));
    EXPECT_EQ(free.status, 0) << c.what << free.output;
    EXPECT_EQ(free.errors,
              "migra: " + dir.path() + ": converted 5 lines; the old data is in kivota.OLD\n")
        << c.what;
    EXPECT_EQ(read_file(dir.file(c.name)), v11_file(5)) << c.what;
  }
}

// A data file that another program replaces between its opening and its
// lock: the lock on the file that went would exclude nobody, so it is taken
// again on the file that has the name now, and the run converts. A file
// replaced at every try is refused, untouched.
TEST(LocksTest, ADataFileReplacedBeforeItsLockIsLockedAgain) {
  const struct Case {
    const char* what;
    LockShim shim;
    bool converts;
  } cases[] = {
      {"replaced once", LockShim::kReplaceOnce, true},
      {"replaced at every try", LockShim::kReplaceAlways, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(5));
    ProcessSpec spec = migra_in(dir);
    if (!testing::with_lock_shim(spec, c.shim)) {
      GTEST_SKIP() << "the lock shim cannot be preloaded after this build's sanitizer run-time";
    }
    const ProcessResult r = testing::run_process(spec);
    if (c.converts) {
      EXPECT_EQ(r.status, 0) << c.what << r.output;
      EXPECT_EQ(r.errors,
                "migra: " + dir.path() + ": converted 5 lines; the old data is in kivota.OLD\n")
          << c.what;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(5)) << c.what;
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), v10_file(5)) << c.what;
    } else {
      EXPECT_EQ(r.status, 255) << c.what;
      EXPECT_EQ(r.output, kIntroduction + report("Permission denied", "1A3C:00E3")) << c.what;
      // Nobody holds a lock then: the line says what happened instead.
      EXPECT_EQ(r.errors, "migra: " + dir.path() +
                              ": another program replaced KIVOTA.DAT again and again while MIGRA "
                              "was locking it; nothing was changed. Start MIGRA again once that "
                              "program has ended.\n")
          << c.what;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v10_file(5)) << c.what;
      EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>{"KIVOTA.DAT"}) << c.what;
    }
  }
}

// Locks that fail (a file system without them) or that exclude nobody (a
// share whose clients keep them each to itself) do not stop a run. The new
// files that a killed run left are removed only where the locks were had
// (with failing locks another run might be writing them), and only once
// they are ten minutes old by every one of their times: a copy made just
// now on another machine has the data file's old modification time a
// moment before it takes its name, and is left.
TEST(LocksTest, ARunConvertsWhereLocksFailOrExcludeNobody) {
  struct Case {
    const char* what;
    std::optional<LockShim> shim;
    bool long_ago;  // the files were left an hour before the run
    bool removed;
  };
  const Case cases[] = {
      {"real locks", std::nullopt, true, true},
      {"locks that fail", LockShim::kFail, true, false},
      {"locks that exclude nobody", LockShim::kNobody, true, true},
      {"real locks, the files made just now", std::nullopt, false, false},
      {"locks that exclude nobody, the files made just now", LockShim::kNobody, false, false},
  };
  const std::set<std::string> left = {".KIVOTA.DAT.migra-Xy12Zq", ".kivota.OLD.migra-Ab34Cd"};
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(7));
    write_file(dir.file(".KIVOTA.DAT.migra-Xy12Zq"), v11_file(3));
    write_file(dir.file(".kivota.OLD.migra-Ab34Cd"), v10_file(3));
    // Each with an old modification time, as a copy gives it.
    testing::age_files(dir.path(), ".migra-", 3600);
    ProcessSpec spec = migra_in(dir);
    if ((c.shim && !testing::with_lock_shim(spec, *c.shim)) ||
        (c.long_ago && !testing::with_clock_ahead(spec, 3600))) {
      GTEST_SKIP() << "the lock shim cannot be preloaded after this build's sanitizer run-time";
    }
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0) << c.what << r.output;
    EXPECT_EQ(r.errors,
              "migra: " + dir.path() + ": converted 7 lines; the old data is in kivota.OLD\n")
        << c.what;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(7)) << c.what;
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), v10_file(7)) << c.what;
    std::set<std::string> expected = {"KIVOTA.DAT", "kivota.OLD"};
    if (!c.removed) expected.insert(left.begin(), left.end());
    EXPECT_EQ(directory_entries(dir.path()), expected) << c.what;
  }
}

// The shim's two modes reach both kinds of lock call, flock and fcntl: with
// another holding the directory and the data file's range, a run under the
// shim is not stopped, since its locks fail (and it goes on without them)
// or succeed without looking.
TEST(LocksTest, TheShimsLocksAreNotTheRealOnes) {
  for (const LockShim shim : {LockShim::kFail, LockShim::kNobody}) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(2));
    Descriptor directory(hold_directory(dir.path()));
    Descriptor range(testing::hold_data_file_range(dir.file("KIVOTA.DAT")));
    ASSERT_TRUE(directory.get() >= 0 && range.get() >= 0);
    ProcessSpec spec = migra_in(dir);
    if (!testing::with_lock_shim(spec, shim)) {
      GTEST_SKIP() << "the lock shim cannot be preloaded after this build's sanitizer run-time";
    }
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(2));
  }
}

}  // namespace
}  // namespace migra
