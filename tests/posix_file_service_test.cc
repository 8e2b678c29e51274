// The file service over the POSIX host where POSIX itself decides: permission
// bits, the handle limit, the permission bits a replaced file keeps, and
// whole-file inspections on the real file system.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/posix_test_host.h"
#include "runtime/errors.h"
#include "runtime/files.h"
#include "runtime/inspection.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::error_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Runs a check in a child process, as an unprivileged user when the tests run
// as root (permission bits do not stop root), with a lower handle limit when
// asked. The child's exit status is the error number the open raised.
int open_error_in_child(const std::string& dir, const std::string& name, FileMode mode,
                        rlim_t handle_limit = 0) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(200);
    std::unique_ptr<posix::PosixHost> host;
    try {
      host = testing::make_posix_test_host(dir, testing::StartDrive::kD);
    } catch (const std::exception&) {
      _exit(201);
    }
    Strings strings;
    FileService files(host->files(), host->directories(), strings);
    if (handle_limit > 0) {
      // Use up every handle below the limit.
      rlimit limit = {handle_limit, handle_limit};
      setrlimit(RLIMIT_NOFILE, &limit);
      while (dup(0) >= 0) {
      }
    }
    _exit(error_of([&] { files.open_file(Text(std::string_view(name)), 1, mode); }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PosixFileServiceTest, PermissionAndHandleFailures) {
  ScratchDir dir_;
  chmod(dir_.path().c_str(), 0777);
  write_file(dir_.file("RO.TXT"), "x");
  chmod(dir_.file("RO.TXT").c_str(), 0444);
  write_file(dir_.file("NOREAD.TXT"), "x");
  chmod(dir_.file("NOREAD.TXT").c_str(), 0200);

  EXPECT_EQ(open_error_in_child(dir_.path(), "RO.TXT", FileMode::kWrite),
            err::kPathFileAccessError);
  EXPECT_EQ(open_error_in_child(dir_.path(), "RO.TXT", FileMode::kReplace),
            err::kPathFileAccessError);
  EXPECT_EQ(open_error_in_child(dir_.path(), "RO.TXT", FileMode::kRead), 0);
  EXPECT_EQ(open_error_in_child(dir_.path(), "NOREAD.TXT", FileMode::kRead),
            err::kPathFileAccessError);
  EXPECT_EQ(open_error_in_child(dir_.path(), "NEW.TXT", FileMode::kWrite, 8), err::kTooManyFiles);
  EXPECT_EQ(open_error_in_child(dir_.path(), "RO.TXT", FileMode::kRead, 8), err::kTooManyFiles);
  EXPECT_EQ(read_file(dir_.file("RO.TXT")), "x");
}

TEST(PosixFileServiceTest, ReplacedFileKeepsItsPermissionBits) {
  ScratchDir dir;
  auto host = testing::make_posix_test_host(dir.path(), testing::StartDrive::kD);
  Strings strings;
  FileService files(host->files(), host->directories(), strings);
  write_file(dir.file("KIVOTA.DAT"), "old\r\n");
  chmod(dir.file("KIVOTA.DAT").c_str(), 0604);
  files.open_file("kivota.dat", 1, FileMode::kReplace);
  files.write_line(1, Text(std::string(1000, 'n')));
  files.close_files({1});
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), std::string(1000, 'n') + "\r\n");
  struct stat st;
  ASSERT_EQ(stat(dir.file("KIVOTA.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// One inspection read again and again, as the backup checks read their
// files: each read tells only of the file it read, whatever the inspection
// held before, and a file no larger than the last takes no new room.
TEST(PosixFileServiceTest, AnInspectionReadAgainTellsOnlyOfTheLastFile) {
  ScratchDir dir;
  auto host = testing::make_posix_test_host(dir.path(), testing::StartDrive::kD);
  Strings strings;
  FileService files(host->files(), host->directories(), strings);
  InspectionService inspection(host->files(), files);
  write_file(dir.file("LONG.TXT"), std::string(70000, 'L'));
  write_file(dir.file("SHORT.TXT"), "short");
  ASSERT_EQ(mkdir(dir.file("SUB").c_str(), 0755), 0);
  const FileInspection long_file = inspection.inspect("LONG.TXT");
  const FileInspection short_file = inspection.inspect("SHORT.TXT");
  ASSERT_EQ(long_file.found, FileInspection::Found::kRead);
  ASSERT_NE(long_file.identity, short_file.identity);

  struct Case {
    const char* name;
    FileInspection::Found found;
    const FileInspection* same_as;  // the fresh inspection it must equal, when read
  };
  const Case cases[] = {
      {"LONG.TXT", FileInspection::Found::kRead, &long_file},
      {"SHORT.TXT", FileInspection::Found::kRead, &short_file},
      {"MISSING.TXT", FileInspection::Found::kMissing, nullptr},
      {"LONG.TXT", FileInspection::Found::kRead, &long_file},
      {"SUB", FileInspection::Found::kUnreadable, nullptr},
      {"LONG.TXT", FileInspection::Found::kRead, &long_file},
  };
  FileInspection again;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inspection.inspect(Text(std::string_view(c.name)), again);
    EXPECT_EQ(again.found, c.found);
    if (c.same_as) {
      EXPECT_EQ(again.bytes, c.same_as->bytes);
      EXPECT_EQ(again.identity, c.same_as->identity);
      EXPECT_EQ(again.error, DosError::kNone);
    } else {
      EXPECT_TRUE(again.bytes.empty());
      EXPECT_EQ(again.identity, FileIdentity{});
      EXPECT_NE(again.error, DosError::kNone);
    }
  }
  const char* room = again.bytes.data();
  inspection.inspect("LONG.TXT", again);
  EXPECT_EQ(again.bytes.data(), room);
}

}  // namespace
}  // namespace migra
