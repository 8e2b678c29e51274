// End to end: the debug log of failed host calls. With MIGRA_DEBUG_LOG set,
// each failed system call appends its name, its path and the errno with its
// text; what the user sees stays the same to the byte.
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::read_file;
using testing::ScratchDir;

// A run of migra, output redirected, in `dir` with `extra_env`.
testing::ProcessResult run_in(const ScratchDir& dir, const std::string& extra_env) {
  testing::ProcessSpec spec = testing::migra_spec(dir.path());
  if (!extra_env.empty()) spec.env.push_back(extra_env);
  return testing::run_process(spec);
}

// KIVOTA.DAT is a link to nothing: the directory names it, but its open
// fails with ENOENT, which reports a missing file.
void make_dangling_data_file(const ScratchDir& dir) {
  ASSERT_EQ(::symlink("gone.dat", dir.file("KIVOTA.DAT").c_str()), 0);
}

TEST(DebugLogE2ETest, AFailedOpenIsLoggedAndTheScreenStaysTheSame) {
  ScratchDir quiet, logged, logs;
  make_dangling_data_file(quiet);
  make_dangling_data_file(logged);
  const testing::ProcessResult without = run_in(quiet, "");
  const std::string log = logs.file("debug.log");
  const testing::ProcessResult with = run_in(logged, "MIGRA_DEBUG_LOG=" + log);

  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(with.output, without.output);
  // The closing line names each run's own directory.
  auto closing = [](const testing::ProcessResult& r, const ScratchDir& dir) {
    std::string line = r.errors;
    const size_t at = line.find(dir.path());
    if (at != std::string::npos) line.replace(at, dir.path().size(), "DIR");
    return line;
  };
  EXPECT_EQ(closing(with, logged), closing(without, quiet));
  EXPECT_NE(without.output.find("File not found"), std::string::npos) << without.output;
  // Neither run leaves anything beside the data file; the log is where the
  // variable says.
  EXPECT_EQ(directory_entries(quiet.path()), std::set<std::string>{"KIVOTA.DAT"});
  EXPECT_EQ(directory_entries(logged.path()), std::set<std::string>{"KIVOTA.DAT"});
  const std::string lines = read_file(log);
  const std::string expected =
      "migra: open \"" + logged.file("KIVOTA.DAT") + "\": errno 2: No such file or directory\n";
  EXPECT_NE(lines.find(expected), std::string::npos) << lines;
}

TEST(DebugLogE2ETest, AnEmptyVariableLogsNothing) {
  ScratchDir dir;
  make_dangling_data_file(dir);
  const testing::ProcessResult r = run_in(dir, "MIGRA_DEBUG_LOG=");
  EXPECT_NE(r.output.find("File not found"), std::string::npos) << r.output;
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>{"KIVOTA.DAT"});
}

}  // namespace
}  // namespace migra
