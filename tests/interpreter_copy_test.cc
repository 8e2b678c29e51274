#include "interpreter/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/posix_test_host.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::read_file;
using testing::directory_entries;
using testing::ScratchDir;
using testing::write_file;

// The interpreter on the real host, with D: mapped to a scratch directory and
// current.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() {
    host_ = testing::make_posix_test_host(dir_.path(), testing::StartDrive::kD);
    interpreter_ = std::make_unique<interpreter::CommandInterpreter>(
        host_->files(), host_->resolver(), [this](std::string_view t) { out_ += t; });
  }
  std::string run(const std::string& line) {
    out_.clear();
    EXPECT_TRUE(interpreter_->run(line));
    return out_;
  }

  ScratchDir dir_;
  std::unique_ptr<posix::PosixHost> host_;
  std::unique_ptr<interpreter::CommandInterpreter> interpreter_;
  std::string out_;
};

const std::string kCopied = "        1 file(s) copied\r\n";
const std::string kNoneCopied = "        0 file(s) copied\r\n";

TEST_F(InterpreterTest, CopyIsByteExactAndOverwrites) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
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
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"kivota.dat", "kivota.OLD"}));
  EXPECT_EQ(read_file(dir_.file("kivota.OLD")), "newer");
}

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
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"A.TXT", "SUB"}));
  // Into a directory: the file keeps its name there.
  EXPECT_EQ(run("copy A.TXT sub /b"), kCopied);
  EXPECT_EQ(read_file(dir_.file("SUB/A.TXT")), "a");
}

TEST_F(InterpreterTest, OtherCommandsAndExit) {
  EXPECT_EQ(run("dir"), "Bad command or file name\r\n");
  EXPECT_EQ(run("del kivota.dat"), "Bad command or file name\r\n");
  EXPECT_EQ(run("   "), "");
  EXPECT_EQ(run("copy.exe a b"), "Bad command or file name\r\n");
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

  spec.args = {};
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
