// Starting programs on the POSIX host: the command tail arrives as argument
// words, and the failures to start are told apart.
#include "platform/posix/posix_programs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/posix_test_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

TEST(PosixProgramsTest, TailWordsAreSplitAtBlanks) {
  const std::pair<Bytes, std::vector<Bytes>> cases[] = {
      {"/C copy kivota.dat kivota.OLD", {"/C", "copy", "kivota.dat", "kivota.OLD"}},
      {"/C copy  a   b ", {"/C", "copy", "a", "b"}},
      {"", {}},
      {"   ", {}},
      {"/C\tx", {"/C\tx"}},  // only the blank separates
  };
  for (const auto& [tail, words] : cases) EXPECT_EQ(tail_words(tail), words) << tail;
}

TEST(PosixProgramsTest, StartsTheNamedProgramAndReportsFailuresToStart) {
  testing::ScratchDir dir;
  const std::string script = dir.file("interp");
  testing::write_file(
      script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$(dirname \"$0\")/ran\"\nexit 3\n");
  chmod(script.c_str(), 0755);
  testing::write_file(dir.file("plain"), "not a program");
  auto host = testing::make_posix_test_host(dir.path(), testing::StartDrive::kC);
  Programs& programs = host->programs();
  // The exit status is not reported; the words of the tail arrive as
  // arguments.
  EXPECT_EQ(programs.run_and_wait("D:\\INTERP", "/C copy  a b", {}), DosError::kNone);
  EXPECT_EQ(testing::read_file(dir.file("ran")), "4|/C|copy|a|b|");
  EXPECT_EQ(programs.run_and_wait("D:\\INTERP", "", {}), DosError::kNone);
  EXPECT_EQ(testing::read_file(dir.file("ran")), "0|");
  EXPECT_EQ(programs.run_and_wait("D:\\missing", "", {}), DosError::kFileNotFound);
  EXPECT_EQ(programs.run_and_wait("D:\\nodir\\x", "", {}), DosError::kPathNotFound);
  EXPECT_EQ(programs.run_and_wait("Q:\\x", "", {}), DosError::kInvalidDrive);
  EXPECT_EQ(programs.run_and_wait("D:\\", "", {}), DosError::kAccessDenied);
  EXPECT_NE(programs.run_and_wait("D:\\plain", "", {}), DosError::kNone);
}

}  // namespace
}  // namespace migra::posix
