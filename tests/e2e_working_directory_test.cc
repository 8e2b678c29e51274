// End to end: a working directory that cannot be read at the start (removed
// while the program's parent stood in it). Relative names are then nowhere:
// migra stops with error 68 where it reads the current directory, and the
// interpreter copies nothing, instead of working in the root.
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

using testing::built_program;
using testing::directory_entries;
using testing::kIntroduction;
using testing::path_exists;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::report;
using testing::ScratchDir;
using testing::v10_file;
using testing::write_file;

// Runs `program` with `args` from a directory that a shell has entered and
// removed just before; D: is `d`.
ProcessResult run_in_removed_directory(const ScratchDir& work, const ScratchDir& d,
                                       const std::string& program, std::vector<std::string> args,
                                       std::vector<std::string> env, const std::string& input) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", "mkdir gone && cd gone && rmdir ../gone && exec \"$@\"", "sh",
               built_program(program)};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.directory = work.path();
  spec.input = input;
  spec.env = {"PATH=/usr/bin:/bin", "MIGRA_DRIVES=D=" + d.path()};
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  spec.timeout_seconds = 10;
  return testing::run_process(spec);
}

// Even with KIVOTA naming a directory in full, the starting drive's current
// directory is read first: the run stops there, and nothing is backed up or
// converted.
TEST(WorkingDirectoryTest, MigraStopsWithError68AndConvertsNothing) {
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"KIVOTA=D:\\"}}) {
    ScratchDir work, d;
    write_file(d.file("KIVOTA.DAT"), v10_file(3));
    const ProcessResult r = run_in_removed_directory(work, d, "migra", {}, env, "y");
    const std::string what = env.empty() ? "no KIVOTA" : env[0];
    EXPECT_EQ(r.status, 255) << what << "\n" << r.output << r.errors;
    EXPECT_EQ(r.output, kIntroduction + report("Device unavailable", "1D5E:0024")) << what;
    EXPECT_EQ(read_file(d.file("KIVOTA.DAT")), v10_file(3)) << what;
    EXPECT_EQ(directory_entries(d.path()), std::set<std::string>{"KIVOTA.DAT"}) << what;
    EXPECT_EQ(directory_entries(work.path()), std::set<std::string>{}) << what;
  }
}

// A copy whose names need the current directory is refused; one given in
// full still works.
TEST(WorkingDirectoryTest, TheInterpreterCopiesNothingWithARelativeName) {
  ScratchDir work, d;
  write_file(d.file("KIVOTA.DAT"), "data");
  const bool root_had_one = path_exists("/kivota.old");
  const struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"/C", "copy", "kivota.dat", "kivota.old"},
       "Current directory not available - kivota.dat\r\n        0 file(s) copied\r\n"},
      {{"/C", "copy", "D:\\kivota.dat", "kivota.old"},
       "Current directory not available - kivota.old\r\n        0 file(s) copied\r\n"},
      {{"/C", "copy", "D:\\kivota.dat"},
       "Current directory not available - .\r\n        0 file(s) copied\r\n"},
      {{"/C", "copy", "D:\\kivota.dat", "D:\\kivota.old"}, "        1 file(s) copied\r\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run_in_removed_directory(work, d, "migra-command", c.args, {}, "");
    EXPECT_EQ(r.status, 0) << c.args[2];
    EXPECT_EQ(r.output, c.output) << c.args[2];
  }
  // At the prompt, DOS's words for a directory that is gone.
  const ProcessResult prompt =
      run_in_removed_directory(work, d, "migra-command", {}, {}, "copy x y\nexit\n");
  EXPECT_EQ(prompt.output,
            "\r\nCurrent drive is no longer valid>Current directory not available - x\r\n"
            "        0 file(s) copied\r\n\r\nCurrent drive is no longer valid>");
  EXPECT_EQ(directory_entries(d.path()), (std::set<std::string>{"KIVOTA.DAT", "kivota.old"}));
  EXPECT_EQ(read_file(d.file("kivota.old")), "data");
  if (!root_had_one) {
    EXPECT_FALSE(path_exists("/kivota.old"));
    unlink("/kivota.old");
  }
}

}  // namespace
}  // namespace migra
