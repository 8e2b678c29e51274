// The tests' own way of starting programs: each step that fails before the
// program runs says which one it was, and a program that runs gets the
// streams, directory and signal dispositions it was given.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace migra::testing {
namespace {

ProcessSpec shell(const std::string& script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  spec.env = {"PATH=/usr/bin:/bin"};
  spec.output_to = ChildStream::null_device(O_WRONLY);
  spec.errors_to = ChildStream::null_device(O_WRONLY);
  return spec;
}

TEST(ChildProcessTest, EachFailureBeforeTheProgramHasItsStatus) {
  ScratchDir dir;
  struct Case {
    const char* name;
    void (*change)(ProcessSpec&, const ScratchDir&);
    int status;
  } cases[] = {
      {"a directory that is not there",
       [](ProcessSpec& s, const ScratchDir& d) { s.directory = d.file("missing"); },
       kChildDirectoryFailed},
      {"a stream from a file that is not there",
       [](ProcessSpec& s, const ScratchDir& d) {
         s.input_from = ChildStream::file(d.file("missing/input"), O_RDONLY);
       },
       kChildStreamFileFailed},
      {"a program that is not there",
       [](ProcessSpec& s, const ScratchDir& d) { s.program = d.file("no-such-program"); },
       kChildExecFailed},
      {"the program runs", [](ProcessSpec&, const ScratchDir&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessSpec spec = shell("exit 0");
    c.change(spec, dir);
    const ChildExit end = reap_child(spawn_child(spec));
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, c.status);
  }
}

// The test process ignores SIGPIPE for its own writes; a program it starts
// gets the default, as from a shell, and its own working directory.
TEST(ChildProcessTest, TheProgramStartsWithTheDefaultSigpipeWhereItIsSent) {
  ScratchDir dir;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  // An ignored SIGPIPE would let the shell live on past its own kill.
  ProcessSpec spec = shell("pwd > where.txt; kill -PIPE $$; exit 0");
  spec.directory = dir.path();
  const ChildExit end = reap_child(spawn_child(spec));
  sigaction(SIGPIPE, &saved, nullptr);
  EXPECT_EQ(end.signal, SIGPIPE);
  EXPECT_EQ(read_file(dir.file("where.txt")), dir.path() + "\n");
}

}  // namespace
}  // namespace migra::testing
