// End to end: the backup that the bundled command interpreter makes before the
// data file is converted.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::built_program;
using testing::kCopied;
using testing::kIntroduction;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A set, because readdir gives the names in no fixed order. A directory that cannot be opened
// yields an empty set, just as an empty directory does.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
  }
  return names;
}

// The single "y" answers the introduction and is the whole input, so a run that wanted another key
// would find none.
ProcessResult run_migra(const ScratchDir& dir, std::vector<std::string> env = {}) {
  ProcessSpec spec;
  spec.program = built_program("migra");
  spec.directory = dir.path();
  spec.input = std::string("y");
  spec.env = std::move(env);
  return testing::run_process(spec);
}

// Three lines of 242 characters, of a, b and c in turn, each closed by CR LF, then the one byte
// 0x1A: 3 * 244 + 1 = 733 bytes.
std::string old_data() {
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += std::string(242, static_cast<char>('a' + i)) + "\r\n";
  return bytes + "\x1a";  // a DOS editor's end-of-data byte: the copy keeps it
}

TEST(BackupTest, OldFileIsAByteCopyMadeBeforeTheConversion) {
  // No COMSPEC, or one spelled otherwise: the bundled interpreter is used.
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, {"comspec=/nowhere"}, {"COMSPEC =/nowhere"}}) {
    // A fresh directory for each environment, so that a backup from the round before cannot
    // satisfy the checks.
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_data());
    const ProcessResult r = run_migra(dir, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_data());
    // Each line of 244 bytes becomes 272, 816 in all: the closing 0x1A neither counts as a fourth
    // line nor is carried over.
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 3u * 272u);
    EXPECT_EQ(r.output.substr(0, kIntroduction.size() + kCopied.size()), kIntroduction + kCopied);
    // Comparing the whole listing also catches a temporary file left behind.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"KIVOTA.DAT", "kivota.OLD"}));
  }
}

// A backup left by a run that stopped before the replacement holds the same
// bytes: it is made again.
TEST(BackupTest, DataFileInSmallLettersIsBackedUpAndRewrittenUnderItsName) {
  ScratchDir dir;
  write_file(dir.file("kivota.dat"), old_data());
  write_file(dir.file("KIVOTA.OLD"), old_data());
  const ProcessResult r = run_migra(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  // The existing backup is matched without regard to case and keeps its name; a second kivota.OLD
  // beside it would fail here.
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"kivota.dat", "KIVOTA.OLD"}));
  EXPECT_EQ(read_file(dir.file("KIVOTA.OLD")), old_data());
  EXPECT_EQ(read_file(dir.file("kivota.dat")).size(), 3u * 272u);
}

TEST(BackupTest, MissingDataFileFailsTheCopyThenTheRun) {
  ScratchDir dir;
  const ProcessResult r = run_migra(dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output.substr(0, kIntroduction.size()), kIntroduction);
  const std::string rest = r.output.substr(kIntroduction.size());
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the rest begins with this text.
  EXPECT_EQ(rest.rfind("File not found - kivota.dat\r\n        0 file(s) copied\r\n", 0), 0u)
      << rest;
  EXPECT_NE(rest.find("\r\nFile not found" + testing::kReportedAt), std::string::npos);
  // The failed copy must not leave an empty kivota.OLD.
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(BackupTest, InterpreterThatCannotBeStartedIsError5) {
  // A path that is not there, an empty value and a directory. Being set is enough: even the empty
  // value does not fall back to the bundled interpreter.
  for (const char* comspec : {"COMSPEC=C:\\NOWHERE\\COMMAND.COM", "COMSPEC=", "COMSPEC=/tmp"}) {
    SCOPED_TRACE(comspec);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_data());
    const ProcessResult r = run_migra(dir, {comspec});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output.substr(kIntroduction.size()).rfind("\r\nIllegal function call in line 0", 0),
              0u)
        << r.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old_data());
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"KIVOTA.DAT"}));
  }
}

}  // namespace
}  // namespace migra
