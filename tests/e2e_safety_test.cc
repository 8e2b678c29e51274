// End to end: the built migra where a careless start or an odd data file
// could cost data: closed standard descriptors, a file that is converted
// already, a file-size limit, a data file that is not a regular file, and a
// second run while one holds the data directory.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::kCompletion;
using testing::kCopied;
using testing::kIntroduction;
using testing::kSignOff;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::report;
using testing::ScratchDir;
using testing::v10_file;
using testing::v10_line;
using testing::v11_file;
using testing::v11_line;
using testing::write_file;

const std::string kAlreadyConverted =
    "KIVOTA.DAT is already in the version 1.1 layout. Nothing was changed.\r\n";
const std::set<std::string> kDataOnly = {"KIVOTA.DAT"};
const std::set<std::string> kDataAndBackup = {"KIVOTA.DAT", "kivota.OLD"};

ProcessSpec migra_in(const ScratchDir& dir, const std::string& input) {
  ProcessSpec spec = testing::migra_spec(dir.path(), input);
  spec.timeout_seconds = 10;
  return spec;
}

// With no terminal and a standard descriptor closed, nothing the program
// opens takes its place: the data file gets no screen text, and the run ends
// as it would with the descriptor on /dev/null.
TEST(SafetyTest, ClosedStandardDescriptorsTakeNothingsPlace) {
  struct Case {
    const char* name;
    std::vector<int> closed;
    std::string input;
    bool converts;  // a closed input has no key: the run ends at once
  } cases[] = {
      {"output closed", {1}, "y", true},           {"output and errors closed", {1, 2}, "y", true},
      {"errors closed", {2}, "y", true},           {"input closed", {0}, "y", false},
      {"all three closed", {0, 1, 2}, "y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(14));
    ProcessSpec spec = migra_in(dir, c.input);
    spec.closed_descriptors = c.closed;
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.converts ? v11_file(14) : v10_file(14));
    if (c.converts) {
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), v10_file(14));
    }
    EXPECT_EQ(directory_entries(dir.path()), c.converts ? kDataAndBackup : kDataOnly);
  }
}

// A file in the v1.1 layout is neither backed up nor converted again; every
// other file converts as it always did.
TEST(SafetyTest, AFileThatIsConvertedAlreadyIsLeftAlone) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v11_file(3));
  const ProcessResult r = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kIntroduction + kAlreadyConverted + kSignOff);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(3));
  EXPECT_EQ(directory_entries(dir.path()), kDataOnly);
}

TEST(SafetyTest, RunningTwiceKeepsTheOldDataInTheBackup) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v10_file(50));
  const ProcessResult first = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(first.status, 0);
  const ProcessResult second = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, kIntroduction + kAlreadyConverted + kSignOff);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(50));
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), v10_file(50));
  EXPECT_EQ(directory_entries(dir.path()), kDataAndBackup);
}

// Lines of other lengths convert as before, as long as nothing but blanks
// stands past the old layout's last column (text there is refused, and so
// are lines of exactly 270 characters beside others, which a converted file
// has: BackupPromiseTest).
TEST(SafetyTest, FilesNotWhollyInTheNewLayoutConvertAsBefore) {
  const std::string padded = v10_line(1) + std::string(28, ' ');  // 270 characters
  struct Case {
    const char* name;
    std::string bytes;
    size_t lines_after;  // every converted line is 270 characters and CR LF
  } cases[] = {
      {"an empty file", "", 0},
      {"one line padded to 269 among v1.0 lines",
       v10_line(1) + "\r\n" + padded.substr(0, 269) + "\r\n", 2},
      {"lines of 269 characters", padded.substr(0, 269) + "\r\n", 1},
      {"lines of 271 characters", padded + " \r\n", 1},
      {"lines of 271 characters and an empty line", padded + " \r\n\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = testing::run_process(migra_in(dir, "y"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(kCompletion), std::string::npos) << r.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), c.lines_after * 272);
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), c.bytes);
  }
}

// A file-size limit makes the writing fail as a full disk: migra reports
// error 61 and the data file stays as it was; the interpreter says its copy
// did not complete. No temporary file is left by either.
TEST(SafetyTest, AFileSizeLimitIsADiskFull) {
  const std::string old = v10_file(200);  // 48,800 bytes; converted 54,400
  struct Case {
    const char* name;
    rlim_t limit;
    bool backed_up;
  } cases[] = {
      {"too small for the backup", 20000, false},
      {"enough for the backup only", 50000, true},
  };
  // Without a whole backup the data file is not replaced: the run says so.
  const std::string refused = "The backup KIVOTA.OLD was not made";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old);
    ProcessSpec spec = migra_in(dir, "y");
    spec.file_size_limit = c.limit;
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.backed_up ? 255 : 1);
    if (c.backed_up) {
      EXPECT_NE(r.output.find(report("Disk full", "1A3C:01E0")), std::string::npos) << r.output;
      // How much room the new file needs beside the old one.
      EXPECT_EQ(r.errors, "migra: " + dir.path() +
                              ": stopped by error 61 (Disk full): the disk is full: make room for "
                              "at least 54400 bytes (the new KIVOTA.DAT is written beside the "
                              "old one before it takes its place), then start MIGRA again\n");
    } else {
      EXPECT_NE(r.output.find(refused), std::string::npos) << r.output;
    }
    const std::string copy_failed = "Insufficient disk space\r\n        0 file(s) copied\r\n";
    EXPECT_EQ(r.output.find(c.backed_up ? kCopied : copy_failed), kIntroduction.size());
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
    EXPECT_EQ(directory_entries(dir.path()), c.backed_up ? kDataAndBackup : kDataOnly);
    if (c.backed_up) {
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
    }
  }
}

// A new file that cannot be removed after a failure (a share that stopped
// answering) is named in the closing line, with what to do; the data file
// is as it was.
TEST(SafetyTest, ANewFileThatCannotBeRemovedIsNamed) {
  const std::string old = v10_file(200);
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old);
  ProcessSpec spec = migra_in(dir, "y");
  spec.file_size_limit = 50000;  // enough for the backup only
  if (!testing::with_unremovable_new_files(spec)) {
    GTEST_SKIP() << "the test shim cannot be preloaded after this build's sanitizer run-time";
  }
  const ProcessResult r = testing::run_process(spec);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find(report("Disk full", "1A3C:01E0")), std::string::npos) << r.output;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  std::set<std::string> left = directory_entries(dir.path());
  left.erase("KIVOTA.DAT");
  left.erase("kivota.OLD");
  // The new file tried before the backup, and the one that was written.
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& name : left) {
    EXPECT_EQ(name.rfind(".KIVOTA.DAT.migra-", 0), 0u) << name;
    EXPECT_NE(r.errors.find(name), std::string::npos) << r.errors;
  }
  EXPECT_EQ(r.errors.rfind("migra: " + dir.path() +
                               ": stopped by error 61 (Disk full): the disk is full: make room "
                               "for at least 54400 bytes",
                           0),
            0u)
      << r.errors;
  EXPECT_TRUE(
      r.errors.ends_with(": remove them once the folder can be written again "
                         "(nothing is lost with them)\n"))
      << r.errors;
}

// A data file that is a FIFO or a device is refused before anything is read
// or written, by migra (error 75) and by the interpreter's copy.
TEST(SafetyTest, ADataFileThatIsNotARegularFileIsRefused) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  } cases[] = {
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
      {"a link to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
      {"a link to /dev/null",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.make(dir.file("KIVOTA.DAT"));
    const ProcessResult r = testing::run_process(migra_in(dir, "y"));
    EXPECT_EQ(r.signal, 0) << "killed at the time limit: the open or the copy hung";
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kIntroduction +
                            "Access denied - kivota.dat\r\n        0 file(s) copied\r\n" +
                            report("Path/File access error", "1A3C:0116"));
    EXPECT_EQ(directory_entries(dir.path()), kDataOnly);
  }
}

TEST(SafetyTest, ALinkToARegularFileConvertsItAndStaysALink) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
  write_file(dir.file("store/data.txt"), v10_file(4));
  ASSERT_EQ(symlink("store/data.txt", dir.file("KIVOTA.DAT").c_str()), 0);
  const ProcessResult r = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(dir.file("store/data.txt")), v11_file(4));
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), v10_file(4));
  struct stat st;
  ASSERT_EQ(lstat(dir.file("KIVOTA.DAT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// While another process holds the data directory, a run touches nothing and
// ends with error 70; once it is free again, the run converts.
TEST(SafetyTest, ADataDirectoryInUseIsLeftAlone) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v10_file(5));
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const ProcessResult blocked = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(blocked.status, 255);
  EXPECT_EQ(blocked.output, kIntroduction + report("Permission denied", "1A3C:00E3"));
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v10_file(5));
  EXPECT_EQ(directory_entries(dir.path()), kDataOnly);

  close(held);
  const ProcessResult free = testing::run_process(migra_in(dir, "y"));
  EXPECT_EQ(free.status, 0);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(5));
}

}  // namespace
}  // namespace migra
