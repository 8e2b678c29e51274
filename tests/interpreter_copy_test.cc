/*
 * Drives the command interpreter's copy on real files in a scratch directory and checks the
 * printed text, the bytes, the names, the permission bits, the times and the owner of what
 * results. The fixture wires host, copies, names and interpreter together; a test prepares files,
 * passes a command line to run(), then compares the returned output and the directory's contents.
 * Helpers read a file's status without following links and set its times, so tests can tell a link
 * from its target. The last test starts the built program as a process instead and feeds it
 * arguments or standard input.
 */
#include "interpreter/interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix_copy.h"
#include "tests/support/posix_test_host.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The interpreter on the real host, with D: mapped to a scratch directory and
// current.
class InterpreterTest : public ::testing::Test {
 protected:
  // The host comes first because the copies and the names are built from its parts, and the
  // interpreter last because it is given all of them. Its output callback captures this and
  // appends to out_.
  InterpreterTest() {
    host_ = testing::make_posix_test_host(dir_.path(), testing::StartDrive::kD);
    copies_ = std::make_unique<posix::PosixCopies>(host_->posix_files());
    names_ = std::make_unique<posix::PosixCopyNames>(host_->drives());
    interpreter_ = std::make_unique<interpreter::CommandInterpreter>(
        host_->files(), host_->directories(), *names_, *copies_,
        [this](std::string_view t) { out_ += t; });
  }
  // Clearing out_ first makes the result the output of this one line. A true return means the
  // interpreter goes on, so a line that ends it must be passed to interpreter_->run() directly.
  std::string run(const std::string& line) {
    out_.clear();
    EXPECT_TRUE(interpreter_->run(line));
    return out_;
  }

  // Members are destroyed in reverse order: the interpreter goes before the names, copies and host
  // it was built on, and the directory goes last.
  ScratchDir dir_;
  std::unique_ptr<posix::PosixHost> host_;
  std::unique_ptr<posix::PosixCopies> copies_;
  std::unique_ptr<posix::PosixCopyNames> names_;
  std::unique_ptr<interpreter::CommandInterpreter> interpreter_;
  std::string out_;
};

const std::string kCopied = "        1 file(s) copied\r\n";
// Follows the message of a copy that was tried and failed; a wrong number of parameters prints no
// count.
const std::string kNoneCopied = "        0 file(s) copied\r\n";

TEST_F(InterpreterTest, CopyIsByteExactAndOverwrites) {
  std::string all;
  // The counter is an int because a char could never reach 256, and the loop would not end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // The 256 values are doubled to 512 bytes before the tail is added. Byte 1Ah first stands at
  // offset 26, so a copy that took it for the end of the data would stop after 26 bytes.
  all += all + "\r\n\x1a tail after the end-of-data byte";
  write_file(dir_.file("kivota.dat"), all);
  write_file(dir_.file("kivota.OLD"), std::string(100000, 'o'));  // longer: shortened
  EXPECT_EQ(run("copy kivota.dat kivota.OLD"), kCopied);
  EXPECT_EQ(read_file(dir_.file("kivota.OLD")), all);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"kivota.dat", "kivota.OLD"}));
}

TEST_F(InterpreterTest, NamesAreFoundInAnyCaseAndCreatedAsGiven) {
  write_file(dir_.file("kivota.dat"), "data");
  EXPECT_EQ(run("COPY KIVOTA.DAT kivota.OLD"), kCopied);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"kivota.dat", "kivota.OLD"}));
  // An existing destination in another case is overwritten under its name.
  write_file(dir_.file("kivota.dat"), "newer");
  EXPECT_EQ(run("Copy kivota.dat KIVOTA.old"), kCopied);
  // A destination created as typed would show up as a third entry, KIVOTA.old.
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"kivota.dat", "kivota.OLD"}));
  EXPECT_EQ(read_file(dir_.file("kivota.OLD")), "newer");
}

// With no destination the copy goes to the current directory under the same name, which is the
// source itself; hence "copy a.txt" fails like "copy a.txt A.TXT".
TEST_F(InterpreterTest, CopyFailures) {
  ASSERT_EQ(mkdir(dir_.file("SUB").c_str(), 0755), 0);
  write_file(dir_.file("A.TXT"), "a");
  struct Case {
    const char* line;
    std::string output;
  } cases[] = {
      {"copy missing.dat x.old", "File not found - missing.dat\r\n" + kNoneCopied},
      {"copy a.txt A.TXT", "File cannot be copied onto itself\r\n" + kNoneCopied},
      {"copy a.txt", "File cannot be copied onto itself\r\n" + kNoneCopied},
      {"copy a.txt NODIR\\B.TXT", "File creation error\r\n" + kNoneCopied},
      {"copy", "Required parameter missing\r\n"},
      {"copy a b c", "Too many parameters\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.line), c.output) << c.line;
  }
  // The failures must leave nothing behind: neither x.old nor NODIR exists, and A.TXT is still
  // there.
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"A.TXT", "SUB"}));
  // Into a directory: the file keeps its name there.
  EXPECT_EQ(run("copy A.TXT sub /b"), kCopied);
  EXPECT_EQ(read_file(dir_.file("SUB/A.TXT")), "a");
}

// Uses lstat, so a symbolic link reports itself and not its target. On failure the test is marked
// failed and the zeroed structure is returned.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets access and modification time alike. The ASSERT needs a void function and, on failure,
// leaves this helper but not the test that called it.
void set_time(const std::string& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The copy has the source's permission bits (no set-id bits, whatever the
// destination had and whatever the mode mask) and its modification time.
TEST_F(InterpreterTest, TheCopyKeepsTheSourcesPermissionBitsAndTime) {
  // The mode mask of the test process, put back however the test ends.
  struct KeptUmask {
    // With 077 in force a plainly created file loses its group and other bits: 0640 would become
    // 0600. The copy must therefore set its bits explicitly.
    mode_t saved = umask(077);
    ~KeptUmask() { umask(saved); }
  } kept_umask;
  const struct {
    mode_t source;
    mode_t copy;
  } cases[] = {{0600, 0600}, {0640, 0640},  {0604, 0604},  {0755, 0755},
               {0664, 0664}, {04755, 0755}, {02750, 0750}, {01644, 0644}};
  write_file(dir_.file("KIVOTA.OLD"), "older backup");
  for (const auto& c : cases) {
    write_file(dir_.file("KIVOTA.DAT"), "data");
    ASSERT_EQ(chmod(dir_.file("KIVOTA.DAT").c_str(), c.source), 0);
    // 0666 is none of the expected modes, so bits kept from the old destination would be noticed.
    ASSERT_EQ(chmod(dir_.file("KIVOTA.OLD").c_str(), 0666), 0);
    // Set after the write, which would itself move the modification time.
    set_time(dir_.file("KIVOTA.DAT"), 1000000000, 123456789);
    EXPECT_EQ(run("copy kivota.dat kivota.old"), kCopied) << std::oct << c.source;
    const struct stat copy = stat_of(dir_.file("KIVOTA.OLD"));
    // The mask 07777 takes in the set-id and sticky bits, so 04755 must come out as 0755 and 01644
    // as 0644.
    EXPECT_EQ(copy.st_mode & 07777, c.copy) << std::oct << c.source;
    EXPECT_EQ(copy.st_mtim.tv_sec, 1000000000) << std::oct << c.source;
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789) << std::oct << c.source;
    EXPECT_EQ(read_file(dir_.file("KIVOTA.OLD")), "data");
  }
  // A new destination as well.
  ASSERT_EQ(chmod(dir_.file("KIVOTA.DAT").c_str(), 0640), 0);
  EXPECT_EQ(run("copy kivota.dat new.old"), kCopied);
  EXPECT_EQ(stat_of(dir_.file("new.old")).st_mode & 07777, 0640u);
  EXPECT_EQ(stat_of(dir_.file("new.old")).st_mtim.tv_sec, 1000000000);
}

// A symbolic link named as the destination is replaced by the copy; the file
// it points to, the source itself or one elsewhere, is never written.
TEST_F(InterpreterTest, ALinkAsTheDestinationIsReplacedAsAName) {
  ScratchDir elsewhere;
  write_file(elsewhere.file("precious.conf"), "precious");
  ASSERT_EQ(chmod(elsewhere.file("precious.conf").c_str(), 0600), 0);
  set_time(elsewhere.file("precious.conf"), 1200000000, 0);
  write_file(dir_.file("KIVOTA.DAT"), "v1.0 data");
  set_time(dir_.file("KIVOTA.DAT"), 1100000000, 0);
  // In turn: a relative and an absolute link to the source, a link to a file elsewhere, a dangling
  // link and a link to a directory.
  const std::string links[] = {"KIVOTA.DAT", dir_.path() + "/KIVOTA.DAT",
                               elsewhere.file("precious.conf"), "missing/target", elsewhere.path()};
  for (const std::string& target : links) {
    ASSERT_EQ(symlink(target.c_str(), dir_.file("KIVOTA.OLD").c_str()), 0) << target;
    EXPECT_EQ(run("copy kivota.dat kivota.old"), kCopied) << target;
    const struct stat copy = stat_of(dir_.file("KIVOTA.OLD"));
    // The status is the name's own, so a link left in place would fail here even if its target
    // were a regular file.
    EXPECT_TRUE(S_ISREG(copy.st_mode)) << target;
    EXPECT_EQ(read_file(dir_.file("KIVOTA.OLD")), "v1.0 data") << target;
    EXPECT_EQ(read_file(dir_.file("KIVOTA.DAT")), "v1.0 data") << target;
    EXPECT_EQ(stat_of(dir_.file("KIVOTA.DAT")).st_mtim.tv_sec, 1100000000) << target;
    EXPECT_EQ(read_file(elsewhere.file("precious.conf")), "precious") << target;
    EXPECT_EQ(stat_of(elsewhere.file("precious.conf")).st_mtim.tv_sec, 1200000000) << target;
    EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"KIVOTA.DAT", "KIVOTA.OLD"}))
        << target;
    // For the link to a directory, a copy that followed it would add a KIVOTA.DAT here.
    EXPECT_EQ(directory_entries(elsewhere.path()), std::set<std::string>{"precious.conf"});
    // The next round's symlink fails if the name still exists.
    ASSERT_EQ(unlink(dir_.file("KIVOTA.OLD").c_str()), 0);
  }
}

// A source whose ACL grants named users more: the copy has no ACL, and its
// group bits are what the ACL grants the group, not the ACL's mask.
TEST_F(InterpreterTest, TheCopyOfAFileWithAnAclGrantsItsGroupNoMore) {
  if (access("/usr/bin/setfacl", X_OK) != 0 || access("/usr/bin/getfacl", X_OK) != 0) {
    GTEST_SKIP() << "no setfacl/getfacl (Debian: acl)";
  }
  auto tool = [](const std::string& name, std::vector<std::string> args) {
    testing::ProcessSpec spec;
    spec.program = "/usr/bin/" + name;
    spec.args = std::move(args);
    spec.errors_to_output = true;
    const testing::ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    return r.output;
  };
  write_file(dir_.file("KIVOTA.DAT"), "data");
  ASSERT_EQ(chmod(dir_.file("KIVOTA.DAT").c_str(), 0604), 0);
  tool("setfacl", {"-m", "u:nobody:rw,g::r", dir_.file("KIVOTA.DAT")});
  // setfacl computes the mask as the union of the named user's rw and the group's r, which is rw.
  // The status shows that mask as the group bits, so 0604 reads as 0664.
  ASSERT_EQ(stat_of(dir_.file("KIVOTA.DAT")).st_mode & 0777, 0664u);  // the mask
  write_file(dir_.file("kivota.old"), "older backup");
  ASSERT_EQ(chmod(dir_.file("kivota.old").c_str(), 0666), 0);
  EXPECT_EQ(run("copy kivota.dat kivota.old"), kCopied);
  // The group's own entry is r, which gives 0644; copying the shown bits would give 0664.
  EXPECT_EQ(stat_of(dir_.file("kivota.old")).st_mode & 0777, 0644u);
  const std::string acl = tool("getfacl", {"--omit-header", dir_.file("kivota.old")});
  EXPECT_EQ(acl.find("nobody"), std::string::npos) << acl;
}

// Run by a privileged user, the copy belongs to the source's owner and group.
TEST_F(InterpreterTest, TheCopyTakesTheSourcesOwnerWhenPrivileged) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  write_file(dir_.file("KIVOTA.DAT"), "data");
  ASSERT_EQ(chmod(dir_.file("KIVOTA.DAT").c_str(), 0640), 0);
  ASSERT_EQ(chown(dir_.file("KIVOTA.DAT").c_str(), 65534, 65534), 0);
  EXPECT_EQ(run("copy kivota.dat kivota.old"), kCopied);
  const struct stat copy = stat_of(dir_.file("kivota.old"));
  EXPECT_EQ(copy.st_uid, 65534u);
  EXPECT_EQ(copy.st_gid, 65534u);
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
}

TEST_F(InterpreterTest, OtherCommandsAndExit) {
  EXPECT_EQ(run("dir"), "Bad command or file name\r\n");
  EXPECT_EQ(run("del kivota.dat"), "Bad command or file name\r\n");
  EXPECT_EQ(run("   "), "");
  EXPECT_EQ(run("copy.exe a b"), "Bad command or file name\r\n");
  // False tells the caller to stop. The next line shows that leading blanks, case and a line
  // ending do not matter.
  EXPECT_FALSE(interpreter_->run("exit"));
  EXPECT_FALSE(interpreter_->run(" EXIT\r\n"));
  EXPECT_EQ(interpreter_->prompt(), "D:\\>");
}

// The built interpreter: "/C" with the command as words, and the prompt loop.
TEST(InterpreterProgramTest, RunsOneCommandOrCommandsUntilExit) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), "abc\r\n");
  testing::ProcessSpec spec;
  spec.program = testing::built_program("migra-command");
  spec.directory = dir.path();
  spec.env = {"MIGRA_DRIVES=E=" + dir.path()};

  spec.args = {"/C", "copy", "kivota.dat", "kivota.OLD"};
  testing::ProcessResult r = testing::run_process(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kCopied);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), "abc\r\n");

  // Without arguments the program prompts and reads commands from its input; the other settings
  // stay as they were.
  spec.args = {};
  // The line after exit must not run, which the absence of third.old proves.
  spec.input = "copy kivota.dat second.old\nnonsense\nexit\ncopy kivota.dat third.old\n";
  r = testing::run_process(spec);
  EXPECT_EQ(r.status, 0);
  // It starts on the drive whose root holds its working directory.
  EXPECT_EQ(r.output, "\r\nE:\\>" + kCopied + "\r\nE:\\>Bad command or file name\r\n\r\nE:\\>");
  EXPECT_TRUE(testing::path_exists(dir.file("second.old")));
  EXPECT_FALSE(testing::path_exists(dir.file("third.old")));
}

}  // namespace
}  // namespace migra
