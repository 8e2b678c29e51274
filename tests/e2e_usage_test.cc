// End to end: help and version are answered, and an unknown option is
// refused, before anything else happens; every other argument is ignored.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "migra_version.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::built_program;
using testing::directory_entries;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The bundled sample data, in the v1.0 layout.
std::string sample_data() {
  return read_file(std::string(MIGRA_SOURCE_DIR) + "/examples/KIVOTA.DAT");
}

// The name is turned into a path by built_program, and the run starts in the scratch directory, so
// the KIVOTA.DAT a test wrote there is the one within reach.
ProcessResult run_migra(const ScratchDir& dir, const std::vector<std::string>& args,
                        std::vector<std::string> env = {"PATH=/usr/bin:/bin"}) {
  ProcessSpec spec;
  spec.program = built_program("migra");
  spec.args = args;
  spec.directory = dir.path();
  // With this key waiting, a run that went on past its arguments would convert the file, and the
  // callers' comparison of KIVOTA.DAT would fail.
  spec.input = std::string("y");  // the answer that would convert
  spec.env = std::move(env);
  return testing::run_process(spec);
}

const std::string kVersionLine = std::string("migra ") + kVersion + "\n";

void expect_help(const std::string& out) {
  // rfind with position 0 can match only at the very start, so this checks a prefix: the usage
  // line must come first, with nothing before it.
  EXPECT_EQ(out.rfind("Usage: migra [--large] [--lf] [-q] [DIR]\n", 0), 0u) << out;
  // The line feed and two blanks before 0, 2 and 255 tie each status to the start of an indented
  // row; the same digits inside a sentence do not count.
  for (const char* part : {"KIVOTA.DAT", "KIVOTA.OLD", "KIVOTA ", "COMSPEC ", "MIGRA_DRIVES ",
                           "--large ", "\n  0 ", "\n  2 ", "\n  255 ", "man migra\n"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part;
  }
  // Help ends its lines with a bare line feed, unlike the screen texts, which use CR LF.
  EXPECT_EQ(out.find('\r'), std::string::npos);
  EXPECT_EQ(out.back(), '\n');
}

TEST(UsageTest, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    bool help;
  };
  // Arguments are taken from left to right and the first that settles the run wins: "--frobnicate"
  // after "--version" is never refused, while "ignored" and "--large" let the search go on.
  const Case cases[] = {
      {{"--version"}, false},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"/?"}, true},
      {{"ignored", "--version"}, false},
      {{"--large", "--help"}, true},
      {{"--help", "--version"}, true},  // the first one answers
      {{"--version", "--help"}, false},
      {{"--version", "--frobnicate"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), sample_data());
    // Even a malformed drive table, which stops every run, is not looked at.
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"PATH=/usr/bin:/bin"},
          std::vector<std::string>{"PATH=/usr/bin:/bin", "MIGRA_DRIVES=nonsense"}}) {
      const ProcessResult r = run_migra(dir, c.args, env);
      EXPECT_EQ(r.status, 0) << r.output << r.errors;
      EXPECT_EQ(r.errors, "");
      if (c.help) {
        expect_help(r.output);
      } else {
        EXPECT_EQ(r.output, kVersionLine);
      }
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), sample_data());
      // The exact set of names also rules out a backup or a temporary file left behind.
      EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
    }
  }
}

TEST(UsageTest, AnUnknownOptionIsRefusedWithStatus2AndTouchesNothing) {
  // Options match as whole words and by case, so "--Help", "--version=1" and "--larger" are
  // unknown. With "-x" first, the "--help" after it gets no answer.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},        {"-V"}, {"--Help"}, {"--VERSION"}, {"--version=1"}, {"-x", "--help"},
      {"--large", "--larger"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), sample_data());
    // The malformed drive table would stop a run by itself; status 2 with only the option's
    // message shows that the arguments are judged first.
    const ProcessResult r = run_migra(dir, args, {"PATH=/usr/bin:/bin", "MIGRA_DRIVES=nonsense"});
    EXPECT_EQ(r.status, 2);
    // The message names the first unknown word: "--larger" for {"--large", "--larger"}, since
    // "--large" is known, and "-x" for {"-x", "--help"}.
    const std::string& word = args[0] == "--large" ? args[1] : args[0];
    EXPECT_EQ(r.errors, "migra: unknown option '" + word + "' (try 'migra --help')\n");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), sample_data());
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
  }
}

TEST(UsageTest, AFailedWriteOfTheAnswerIsStatus255) {
  ScratchDir dir;
  ProcessSpec spec;
  spec.program = "/bin/sh";
  // The shell takes the argument after the script as $0, here the path of migra, and exec puts
  // migra in the shell's place, so the status is its own. Each write to /dev/full fails for lack
  // of space, while standard error stays captured.
  spec.args = {"-c", "exec \"$0\" --version > /dev/full", built_program("migra")};
  spec.directory = dir.path();
  spec.env = {"PATH=/usr/bin:/bin"};
  const ProcessResult r = testing::run_process(spec);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.errors, "migra: cannot write to standard output\n");
}

}  // namespace
}  // namespace migra
