// End to end: two runs on one data directory where the locks do not hold,
// because they fail (a file system without locks) or exclude nobody (a share
// whose clients keep their locks each to itself), both through the lock
// shim. After every round the data file is the old bytes, or the exact
// conversion with a backup that holds the old bytes; a run ends with exit
// status 0 only when it converted, or when it rightly found the file
// converted already.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::LockShim;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

constexpr int kLines = 40;
const std::string kConvertedNotice = "Data Files have been converted";
const std::string kAlreadyNotice = "KIVOTA.DAT is already in the version 1.1 layout.";

int rounds(int by_default) {
  const char* value = std::getenv("MIGRA_FAULT_RUNS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : by_default;
}

struct Shim {
  const char* name;
  LockShim mode;
};
const Shim kShims[] = {{"locks that fail", LockShim::kFail},
                       {"locks that exclude nobody", LockShim::kNobody}};

// The promise after a round, and what each run's exit status may claim.
void expect_kept(const ScratchDir& dir, const std::string& old_bytes,
                 const std::vector<ProcessResult>& runs) {
  const std::string data = read_file(dir.file("KIVOTA.DAT"));
  const bool converted = data == testing::v11_file(kLines);
  ASSERT_TRUE(converted || data == old_bytes) << "KIVOTA.DAT is neither old nor converted";
  std::string outputs;
  for (const ProcessResult& r : runs) {
    outputs += "\nstatus " + std::to_string(r.status) + ": " +
               r.output.substr(r.output.size() > 400 ? r.output.size() - 400 : 0);
  }
  if (converted) {
    ASSERT_TRUE(read_file(dir.file("kivota.OLD")) == old_bytes)
        << "the backup does not hold the old bytes; the runs:" << outputs;
  }
  for (const ProcessResult& r : runs) {
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << r.output;
    if (r.status == 0) {
      const bool said_converted = r.output.find(kConvertedNotice) != std::string::npos;
      const bool said_already = r.output.find(kAlreadyNotice) != std::string::npos;
      ASSERT_TRUE(said_converted || said_already) << r.output;
      ASSERT_TRUE(converted) << "exit status 0, but the file is not converted: " << r.output;
    }
  }
  std::set<std::string> names = directory_entries(dir.path());
  names.erase("KIVOTA.DAT");
  names.erase("kivota.OLD");
  names.erase("overtake.sh");
  ASSERT_TRUE(names.empty()) << "left behind: " << *names.begin();
}

// The interpreter of one run first lets a whole other run convert the same
// directory, then makes the backup: what a second run does when it starts
// while the first waits for its interpreter. The first run finds the data
// file changed, and the old bytes, which its interpreter's copy overwrote in
// KIVOTA.OLD, are put back before it refuses.
TEST(RacesTest, ARunOvertakenWhileItsInterpreterRunsLosesNothing) {
  const std::string old_bytes = testing::v10_file(kLines);
  for (const Shim& shim : kShims) {
    SCOPED_TRACE(shim.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    const std::string script = dir.file("overtake.sh");
    write_file(script,
               "#!/bin/sh\n"
               "printf y | env -u COMSPEC \"$MIGRA\" > overtaken.out 2>&1\n"
               "echo $? > overtaken.status\n"
               "exec \"$MIGRA_COMMAND\" \"$@\"\n");
    chmod(script.c_str(), 0755);
    ProcessSpec spec = testing::migra_spec(dir.path());
    spec.env.push_back("COMSPEC=" + script);
    spec.env.push_back("MIGRA=" + testing::built_program("migra"));
    spec.env.push_back("MIGRA_COMMAND=" + testing::built_program("migra-command"));
    if (!testing::with_lock_shim(spec, shim.mode)) {
      GTEST_SKIP() << "the lock shim cannot be preloaded after this build's sanitizer run-time";
    }
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(read_file(dir.file("overtaken.status")), "0\n")
        << read_file(dir.file("overtaken.out"));
    std::remove(dir.file("overtaken.status").c_str());
    std::remove(dir.file("overtaken.out").c_str());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("KIVOTA.DAT changed while MIGRA was running"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(testing::spelled_as_in(
                  dir.path(), "KIVOTA.OLD holds KIVOTA.DAT as it was when MIGRA started.")),
              std::string::npos)
        << r.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), testing::v11_file(kLines));
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_bytes);
    expect_kept(dir, old_bytes, {r});
  }
}

// Two runs started together, the second after a random gap, round after
// round (MIGRA_FAULT_RUNS sets how many).
TEST(RacesTest, TwoRunsAtOnceWithoutLocksLoseNothing) {
  const std::string old_bytes = testing::v10_file(kLines);
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> gap(0, 12000);
  const int n = rounds(200);
  for (const Shim& shim : kShims) {
    SCOPED_TRACE(shim.name);
    int converted = 0;
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << i);
      ScratchDir dir;
      ScratchDir logs;
      write_file(dir.file("KIVOTA.DAT"), old_bytes);
      pid_t pids[2];
      for (int k = 0; k < 2; ++k) {
        ProcessSpec spec = testing::migra_spec(dir.path());
        spec.output_to =
            testing::ChildStream::file(logs.file(std::to_string(k)), O_WRONLY | O_CREAT | O_TRUNC);
        if (!testing::with_lock_shim(spec, shim.mode)) {
          GTEST_SKIP() << "the lock shim cannot be preloaded after this build's sanitizer run-time";
        }
        pids[k] = testing::start_process(spec);
        if (k == 0) std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
      }
      std::vector<ProcessResult> runs;
      for (int k = 0; k < 2; ++k) {
        ProcessResult r = testing::wait_process(pids[k]);
        r.output = read_file(logs.file(std::to_string(k)));
        runs.push_back(r);
      }
      expect_kept(dir, old_bytes, runs);
      if (HasFatalFailure()) return;
      converted += read_file(dir.file("KIVOTA.DAT")) == testing::v11_file(kLines);
    }
    // The rounds did reach the conversion.
    EXPECT_GT(converted, 0);
  }
}

}  // namespace
}  // namespace migra
