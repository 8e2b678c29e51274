// The entry program over a host of the test's own: the several-folder look,
// the streams its lines go to, the window held at an answer, and the
// closing line's word on new files left behind.
#include "app/start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/console_devices.h"
#include "tests/support/data_files.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_programs.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace migra::app {
namespace {

using testing::KeptWorkingDirectory;
using testing::ScratchDir;
using testing::write_file;

class NoSettings final : public SystemSettings {
 public:
  void take_over() override {}
  void put_back() override {}
};

void no_cleanup() {}

common::ConsoleDevices no_console() {
  common::ConsoleDevices devices;
  common::use_no_console(devices);
  return devices;
}

// The real host of the build over a scratch directory, each run with its
// standard streams in memory; what the entry program writes, holds and asks
// of the host is kept.
class TestStart final : public HostStart {
 public:
  explicit TestStart(const ScratchDir& dir) : dir_(dir) {}

  Conventions conventions() const override { return Conventions::kPosix; }
  PathKind path_kind(const std::string& path) override {
    return std::filesystem::is_directory(path) ? PathKind::kDirectory : PathKind::kMissing;
  }
  std::string kivota() override { return {}; }
  std::unique_ptr<HostRun> make_run(const std::string* kivota, std::string& /*message*/) override {
    kivotas.push_back(kivota != nullptr ? *kivota : "(none)");
    std::vector<Bytes> environment;
    if (kivota != nullptr) environment.push_back("KIVOTA=" + *kivota);
    return std::make_unique<Run>(testing::make_test_host(dir_, std::move(environment)));
  }
  HostCleanups cleanups() override { return {no_cleanup, no_cleanup}; }
  std::unique_ptr<SystemSettings> system_settings() override {
    return std::make_unique<NoSettings>();
  }
  HostConsole console() override {
    return {no_console, [](common::ScreenSize) {}};
  }
  std::string current_directory() override { return std::filesystem::current_path().string(); }
  void keep_starting_directory() override { start_ = std::filesystem::current_path(); }
  bool back_to_starting_directory() override {
    ++backs;
    std::filesystem::current_path(start_);
    return can_go_back;
  }
  bool write(AnswerStream stream, const std::string& text) override {
    if (stream == AnswerStream::kError) {
      error += text;
      return true;
    }
    if (!output_works) return false;
    output += text;
    return true;
  }
  void hold_last_screen(const std::string& said, bool /*ended_in_key_wait*/) override {
    held.push_back(said);
  }

  std::vector<std::string> kivotas;
  std::string output, error;
  std::vector<std::string> held;
  int backs = 0;
  bool output_works = true;
  bool can_go_back = true;

 private:
  class Run final : public HostRun {
   public:
    explicit Run(std::unique_ptr<testing::TestHost> host) : host_(std::move(host)) {}
    HostServices services() override {
      return {host_->files(), host_->directories(), host_->environment(), streams_, programs_};
    }

   private:
    std::unique_ptr<testing::TestHost> host_;
    testing::MemoryStreams streams_{false, false};
    // A look starts nothing: it asks only whether the interpreter can be
    // started.
    testing::RecordingPrograms programs_;
  };

  const ScratchDir& dir_;
  std::filesystem::path start_;
};

// The lines of a text, without their ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Each folder is looked at from the directory the program started in, as if
// it were the only one, with its verdict on standard output in the order
// given (after --quiet too); the status is the worst, not the last. A
// verdict that cannot be written, or a start that cannot be gone back to,
// ends the look there.
TEST(StartTest, ALookAtSeveralFoldersLooksAtEachFromTheStartAndGivesTheWorst) {
  KeptWorkingDirectory kept;
  ScratchDir dir;
  std::filesystem::current_path(dir.path());
  for (const char* folder : {"conv", "none", "done"}) std::filesystem::create_directory(folder);
  write_file(dir.file("conv/KIVOTA.DAT"), testing::v10_file(3));
  write_file(dir.file("done/KIVOTA.DAT"), testing::v11_file(3));

  const struct Case {
    const char* name;
    std::vector<std::string> words;
    bool output_works, can_go_back;
    int status;
    std::vector<std::string> verdicts;  // each line's start
    std::string error;
    int backs;  // how many times the start was gone back to
  } cases[] = {
      {"three folders",
       {"--check", "conv", "none", "done"},
       true,
       true,
       7,
       {"migra: conv: would convert", "migra: none: no data file", "migra: done: already"},
       "",
       3},
      {"quiet",
       {"-q", "--check", "done", "conv"},
       true,
       true,
       3,
       {"migra: done: already", "migra: conv: would convert"},
       "",
       2},
      {"no standard output",
       {"--check", "conv", "done"},
       false,
       true,
       255,
       {},
       "migra: cannot write to standard output\n",
       0},
      {"no way back",
       {"--check", "conv", "done"},
       true,
       false,
       255,
       {"migra: conv: would convert"},
       "",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::current_path(dir.path());
    TestStart host(dir);
    host.output_works = c.output_works;
    host.can_go_back = c.can_go_back;
    EXPECT_EQ(start(host, c.words), c.status);
    const std::vector<std::string> lines = lines_of(host.output);
    ASSERT_EQ(lines.size(), c.verdicts.size()) << host.output;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(c.verdicts[i])) << lines[i];
    }
    EXPECT_EQ(host.error, c.error);
    EXPECT_EQ(host.kivotas.size(), std::max<size_t>(c.verdicts.size(), 1));
    EXPECT_TRUE(host.held.empty());
    EXPECT_EQ(host.backs, c.backs);
  }
}

// The answers to the command line go where they are the answer, before any
// host is made, with the window held after them; a look at one folder, its
// KIVOTA as a directory argument names it, goes to standard output, with no
// window held; a restore's refusal goes to standard error, and --quiet keeps
// only the look's line.
TEST(StartTest, EachEndGoesToItsStream) {
  KeptWorkingDirectory kept;
  ScratchDir dir;
  std::filesystem::current_path(dir.path());
  std::filesystem::create_directory("data");
  const struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    const char* output;  // its start, or empty
    const char* error;   // its start, or empty
    std::vector<std::string> kivotas;
    std::vector<std::string> held;
  } cases[] = {
      {"help", {"--help"}, 0, "Usage: migra", "", {}, {""}},
      {"unknown option", {"--what"}, 2, "", "migra: unknown option '--what'", {}, {""}},
      {"look at one", {"--check", "data"}, 7, "migra: data: no data file", "", {"data"}, {}},
      {"quiet look", {"-q", "--check"}, 7, "migra: ", "", {"(none)"}, {}},
      {"restore refused", {"--restore", "data"}, 1, "", "migra: data: ", {"data"}, {}},
      {"quiet restore", {"-q", "--restore", "data"}, 1, "", "", {"data"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStart host(dir);
    EXPECT_EQ(start(host, c.words), c.status);
    EXPECT_TRUE(host.output.starts_with(c.output)) << host.output;
    EXPECT_EQ(host.output.empty(), std::string(c.output).empty()) << host.output;
    EXPECT_TRUE(host.error.starts_with(c.error)) << host.error;
    EXPECT_EQ(host.error.empty(), std::string(c.error).empty()) << host.error;
    EXPECT_EQ(host.kivotas, c.kivotas);
    EXPECT_EQ(host.held, c.held);
  }
}

// A run that could not remove a new file of its own says so in its closing
// line, naming each, and what to do; one that removed them all says nothing
// more.
TEST(HostRunTest, TheClosingLineNamesTheNewFilesLeft) {
  struct Case {
    std::vector<Bytes> left;
    std::string outcome;
  };
  const std::string refused = "refused: KIVOTA.DAT changed while MIGRA was working";
  const Case cases[] = {
      {{}, refused},
      {{".KIVOTA.DAT.migra-Ab12Cd"},
       refused + "; MIGRA could not remove its new file .KIVOTA.DAT.migra-Ab12Cd: remove it once "
                 "the folder can be written again (nothing is lost with it)"},
      {{".KIVOTA.DAT.migra-Ab12Cd", ".kivota.OLD.migra-Xy34Zq"},
       refused + "; MIGRA could not remove its new files .KIVOTA.DAT.migra-Ab12Cd and "
                 ".kivota.OLD.migra-Xy34Zq: remove them once the folder can be written again "
                 "(nothing is lost with them)"},
      {{"a", "b", "c"},
       refused + "; MIGRA could not remove its new files a, b and c: remove them once the "
                 "folder can be written again (nothing is lost with them)"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_new_files_left(refused, c.left), c.outcome);
  // A run that says nothing at its end made no new file.
  EXPECT_EQ(with_new_files_left("", {"a"}), "");
}

}  // namespace
}  // namespace migra::app
