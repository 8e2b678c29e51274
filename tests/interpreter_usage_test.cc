// The built interpreter's "/?", "--help", "-h" and "--version": answered
// before anything else happens.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "migra_version.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::ScratchDir;

TEST(InterpreterUsageTest, SlashQuestionMarkShowsTheUsageAndRunsNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/?"}, std::vector<std::string>{"/?", "copy", "a.dat", "b.dat"},
        std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ScratchDir dir;
    // The source exists, so the copy in the arguments or the one on the input could succeed if it
    // ran; b.dat or c.dat would then appear in the directory.
    testing::write_file(dir.file("a.dat"), "abc\r\n");
    testing::ProcessSpec spec;
    spec.program = testing::built_program("migra-command");
    spec.args = args;
    spec.directory = dir.path();
    // Commands waiting on its input, and a drive table that would stop it.
    spec.input = "copy a.dat c.dat\nexit\n";
    spec.env = {"MIGRA_DRIVES=nonsense"};
    const testing::ProcessResult r = testing::run_process(spec);
    // The malformed drive table must not matter: the usage is a success even where no command
    // could run.
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("Runs commands as a DOS command interpreter", 0), 0u) << r.output;
    for (const char* part : {"\r\nMIGRA-COMMAND [/C command]\r\n", "\r\n  /C command ",
                             "\r\n  COPY source [destination] ", "\r\n  EXIT ", "MIGRA_DRIVES",
                             "man migra-command\r\n"}) {
      EXPECT_NE(r.output.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(r.output.ends_with("\r\n"));
    // The prompt ends in ">", so the usage text itself must never contain that character, or this
    // check fails without any prompt.
    EXPECT_EQ(r.output.find(">"), std::string::npos) << "a prompt was shown";
    EXPECT_EQ(testing::directory_entries(dir.path()), std::set<std::string>({"a.dat"}));
  }
}

// "--version" answers with the version alone, and runs nothing either.
TEST(InterpreterUsageTest, VersionAnswersAndRunsNothing) {
  ScratchDir dir;
  testing::ProcessSpec spec;
  spec.program = testing::built_program("migra-command");
  spec.args = {"--version"};
  spec.directory = dir.path();
  spec.input = "copy a.dat c.dat\nexit\n";
  spec.env = {"MIGRA_DRIVES=nonsense"};
  const testing::ProcessResult r = testing::run_process(spec);
  EXPECT_EQ(r.status, 0);
  // The line ends in LF alone, unlike the usage with its CR LF. The whole output is compared
  // because there is no a.dat here: a copy that ran would create nothing, but its message or a
  // prompt would show.
  EXPECT_EQ(r.output, std::string("migra-command ") + kVersion + "\n");
  EXPECT_TRUE(testing::directory_entries(dir.path()).empty());
}

}  // namespace
}  // namespace migra
