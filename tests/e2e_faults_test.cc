// Fault runs: the built migra killed at random instants across its run, the
// break and termination signals sent to its whole process group, and two
// runs started together on one data directory. After each, the data file
// holds the old bytes or exactly the new ones, the backup holds the old
// bytes or is not there, and nothing else is left in the directory.
//
// MIGRA_FAULT_RUNS sets how many runs each test makes (a few seconds' worth
// by default); the `fault-runs` build target runs thousands.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/support/data_files.h"
#include "tests/support/live_process.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using Clock = std::chrono::steady_clock;
using testing::directory_entries;
using testing::path_exists;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The most lines that convert whole: the longest run there is.
constexpr int kLines = 233;

int runs(int by_default) {
  const char* value = std::getenv("MIGRA_FAULT_RUNS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : by_default;
}

ProcessSpec migra_in(const ScratchDir& dir) { return testing::migra_spec(dir.path()); }

// What a fault run left in its directory.
struct Outcome {
  bool old_data = false;      // the data file holds the old bytes
  bool new_data = false;      // the data file holds exactly the converted bytes
  bool backup_sound = false;  // the backup is absent or holds the old bytes
  bool backup_exact = false;  // the backup holds the old bytes
  size_t strays = 0;          // entries other than the data file and its backup

  // The promise: the data file is as it was, or it is converted and the
  // backup holds the old bytes.
  bool kept() const { return old_data || (new_data && backup_exact); }
};

Outcome outcome_in(const ScratchDir& dir, const std::string& old_bytes,
                   const std::string& new_bytes) {
  Outcome out;
  const std::string data = read_file(dir.file("KIVOTA.DAT"));
  out.old_data = data == old_bytes;
  out.new_data = data == new_bytes;
  out.backup_exact =
      path_exists(dir.file("kivota.OLD")) && read_file(dir.file("kivota.OLD")) == old_bytes;
  out.backup_sound = !path_exists(dir.file("kivota.OLD")) || out.backup_exact;
  for (const std::string& name : directory_entries(dir.path())) {
    if (name != "KIVOTA.DAT" && name != "kivota.OLD") ++out.strays;
  }
  return out;
}

// How long a whole run takes here, so that the random instants cover it.
std::chrono::microseconds whole_run(const std::string& old_bytes, int status) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old_bytes);
  const auto start = Clock::now();
  const ProcessResult r = testing::wait_process(testing::start_process(migra_in(dir)));
  EXPECT_EQ(r.status, status);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

// SIGKILL to the process group at random instants from the start to well
// past the end of a run (a busy machine makes some runs slower than the one
// measured): during the backup, the reading, the conversion, the writing and
// the commit, and after it. The data file is never anything but the old or the
// new bytes. Only a kill in the instant between the new file's naming and
// its rename can leave it behind under its temporary name.
TEST(FaultRunsTest, KillsAtRandomInstantsLeaveTheOldOrTheNewFile) {
  const std::string old_bytes = testing::v10_file(kLines);
  const std::string new_bytes = testing::v11_file(kLines);
  const auto span = whole_run(old_bytes, 0) * 2;
  std::mt19937 random(20261221);
  std::uniform_int_distribution<long> instant(0, span.count());
  const int kills = runs(150);
  int old_files = 0, new_files = 0;
  size_t strays = 0;
  for (int i = 0; i < kills; ++i) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    const pid_t pid = testing::start_process(migra_in(dir));
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    kill(-pid, SIGKILL);
    testing::wait_process(pid);
    const Outcome o = outcome_in(dir, old_bytes, new_bytes);
    ASSERT_TRUE(o.kept()) << "kill " << i;
    ASSERT_TRUE(o.backup_sound) << "kill " << i;
    old_files += o.old_data;
    new_files += o.new_data;
    strays += o.strays;
  }
  RecordProperty("kills", kills);
  RecordProperty("old", old_files);
  RecordProperty("new", new_files);
  RecordProperty("strays", static_cast<int>(strays));
  std::cout << kills << " kills: " << old_files << " old, " << new_files << " new, " << strays
            << " stray files\n";
  // The instants reached both sides of the commit.
  EXPECT_GT(old_files, 0);
  EXPECT_GT(new_files, 0);
  // A named temporary file for the whole of the writing would be left by
  // about one kill in ten; an unnamed one by almost none.
  EXPECT_LE(strays * 20, static_cast<size_t>(kills));
}

// SIGTERM, SIGHUP and SIGINT to the whole group at random instants: migra
// and the interpreter remove what they were writing, or finish. Nothing is
// left, ever. A large data file keeps the interpreter copying for a while;
// migra then stops at its first line, which is too long.
TEST(FaultRunsTest, BreakAndTerminationSignalsToTheGroupLeaveNothing) {
  struct Case {
    const char* name;
    std::string old_bytes;
    std::string new_bytes;
    int status;  // of a run that no signal stops
  } cases[] = {
      {"a full data file", testing::v10_file(kLines), testing::v11_file(kLines), 0},
      {"a large file", std::string(8 << 20, 'x'), "", 255},
  };
  std::mt19937 random(1221);
  for (const Case& c : cases) {
    const auto span = whole_run(c.old_bytes, c.status) * 13 / 10;
    std::uniform_int_distribution<long> instant(0, span.count());
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", signal " << sig);
      const int signals = runs(20);
      for (int i = 0; i < signals; ++i) {
        ScratchDir dir;
        write_file(dir.file("KIVOTA.DAT"), c.old_bytes);
        const pid_t pid = testing::start_process(migra_in(dir));
        std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
        kill(-pid, sig);
        const ProcessResult r = testing::wait_process(pid);
        // A signal that stops the interpreter's copy leaves no whole backup:
        // the run refuses (1) and changes nothing.
        EXPECT_TRUE(r.signal == sig || r.status == 0 || r.status == 1 || r.status == 255)
            << r.signal << " " << r.status;
        const Outcome o = outcome_in(dir, c.old_bytes, c.new_bytes);
        ASSERT_TRUE(o.kept()) << "run " << i;
        if (r.signal == 0) {
          ASSERT_EQ(r.status == 0 ? o.new_data : o.old_data, true) << "run " << i;
        }
        ASSERT_TRUE(o.backup_sound) << "run " << i;
        ASSERT_EQ(o.strays, 0u) << "run " << i;
      }
    }
  }
}

// --restore ended at random instants: SIGTERM and SIGHUP remove the new file
// it was writing, whenever they come, from its making to its rename; SIGKILL
// may leave it only between the new file's naming and its rename. The next
// run removes such a file once it is ten minutes old, not before (it may be
// another machine's run's). KIVOTA.DAT is always the converted or the
// restored file, and KIVOTA.OLD stays.
TEST(FaultRunsTest, ARestoreEndedAtAnyInstantLeavesNothingOfItsOwn) {
  const std::string old_bytes = testing::v10_file(kLines);
  const std::string new_bytes = testing::v11_file(kLines);
  auto converted_dir = [&](const ScratchDir& dir) {
    write_file(dir.file("KIVOTA.DAT"), new_bytes);
    write_file(dir.file("kivota.OLD"), old_bytes);
  };
  auto restore_in = [](const ScratchDir& dir) {
    ProcessSpec spec = migra_in(dir);
    spec.args = {"--restore"};
    spec.input.clear();
    return spec;
  };
  // What a restore killed by force left: its new file, with the backup's
  // bytes under its temporary name. The next run leaves it while it may be
  // another's, and removes it once it is old.
  auto next_runs_remove = [&](const ScratchDir& dir) {
    for (const std::string& name : directory_entries(dir.path())) {
      if (name == "KIVOTA.DAT" || name == "kivota.OLD") continue;
      EXPECT_EQ(name.rfind(".KIVOTA.DAT.migra-", 0), 0u) << name;
      EXPECT_EQ(read_file(dir.file(name)), old_bytes) << name;
    }
    const std::set<std::string> before = directory_entries(dir.path());
    EXPECT_EQ(testing::run_process(restore_in(dir)).status, 0);
    EXPECT_EQ(directory_entries(dir.path()), before);
    ProcessSpec later = restore_in(dir);
    if (!testing::with_clock_ahead(later, 601)) return;
    EXPECT_EQ(testing::run_process(later).status, 0);
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  };
  std::chrono::microseconds span{0};
  {
    ScratchDir dir;
    converted_dir(dir);
    const auto start = Clock::now();
    const ProcessResult r = testing::wait_process(testing::start_process(restore_in(dir)));
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(read_file(dir.file("KIVOTA.DAT")), old_bytes);
    span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) * 3 / 2;
  }
  std::mt19937 random(350209);
  std::uniform_int_distribution<long> instant(0, span.count());
  int restored = 0, kept = 0, left = 0;
  for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(::testing::Message() << "signal " << sig);
    const int signals = runs(30);
    for (int i = 0; i < signals; ++i) {
      ScratchDir dir;
      converted_dir(dir);
      const pid_t pid = testing::start_process(restore_in(dir));
      std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
      kill(-pid, sig);
      const ProcessResult r = testing::wait_process(pid);
      const std::string data = read_file(dir.file("KIVOTA.DAT"));
      ASSERT_TRUE(data == old_bytes || data == new_bytes) << "run " << i;
      if (r.signal == 0) {
        ASSERT_EQ(r.status == 0, data == old_bytes) << "run " << i;
      }
      ASSERT_EQ(read_file(dir.file("kivota.OLD")), old_bytes) << "run " << i;
      restored += data == old_bytes;
      kept += data == new_bytes;
      const size_t strays = directory_entries(dir.path()).size() - 2;
      if (sig != SIGKILL) {
        ASSERT_EQ(strays, 0u) << "run " << i;
      } else if (strays > 0) {
        ++left;
        next_runs_remove(dir);
      }
    }
  }
  std::cout << restored << " restored, " << kept << " kept, " << left
            << " left their new file (SIGKILL)\n";
  // The instants reached both sides of the rename.
  EXPECT_GT(restored, 0);
  EXPECT_GT(kept, 0);

  // A kill in that instant is rare here: the file it leaves, made by hand.
  ScratchDir dir;
  converted_dir(dir);
  write_file(dir.file(".KIVOTA.DAT.migra-Rs7Kq2"), old_bytes);
  next_runs_remove(dir);
}

// Two runs started together on one directory: one converts, the other finds
// the directory in use (error 70) or the file converted already. The file is
// converted exactly once, and the backup keeps the old bytes, every time.
TEST(FaultRunsTest, TwoRunsAtOnceConvertOnce) {
  const std::string old_bytes = testing::v10_file(50);
  const std::string new_bytes = testing::v11_file(50);
  std::mt19937 random(2112);
  std::uniform_int_distribution<int> gap(0, 9000);
  const int pairs = runs(40);
  for (int i = 0; i < pairs; ++i) {
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    const pid_t first = testing::start_process(migra_in(dir));
    std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
    const pid_t second = testing::start_process(migra_in(dir));
    const ProcessResult a = testing::wait_process(first);
    const ProcessResult b = testing::wait_process(second);
    ASSERT_TRUE(a.status == 0 || a.status == 255) << "pair " << i;
    ASSERT_TRUE(b.status == 0 || b.status == 255) << "pair " << i;
    ASSERT_EQ(read_file(dir.file("KIVOTA.DAT")), new_bytes) << "pair " << i;
    ASSERT_EQ(read_file(dir.file("kivota.OLD")), old_bytes) << "pair " << i;
    ASSERT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}))
        << "pair " << i;
  }
}

// A run that holds the directory blocks a second run, which touches nothing;
// once the first is killed, the kernel has let the lock go and a third run
// converts.
TEST(FaultRunsTest, AKilledRunDoesNotHoldTheDirectory) {
  const std::string old_bytes = testing::v10_file(20);
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old_bytes);
  testing::ProcessSpec spec = migra_in(dir);  // its key goes through the pipe
  // A small output pipe, nearly full: the run blocks while it writes.
  spec.output_pipe_size = 4096;
  spec.output_pipe_prefill = 4096 - testing::kIntroduction.size() - 30;
  testing::LiveProcess holder(spec);
  holder.write_input("y");
  ASSERT_TRUE(testing::wait_until_in(holder.pid(), "pipe_write"));
  const std::string backup = read_file(dir.file("kivota.OLD"));

  ProcessResult blocked = testing::run_process(migra_in(dir));
  EXPECT_EQ(blocked.status, 255);
  EXPECT_NE(blocked.output.find(testing::report("Permission denied", "1A3C:00E3")),
            std::string::npos)
      << blocked.output;
  EXPECT_EQ(blocked.output.find(testing::kCopied), std::string::npos);  // no backup made
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), backup);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old_bytes);

  holder.send_signal(SIGKILL);
  ASSERT_TRUE(holder.wait_exit());
  const ProcessResult after = testing::run_process(migra_in(dir));
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), testing::v11_file(20));
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_bytes);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
}

}  // namespace
}  // namespace migra
