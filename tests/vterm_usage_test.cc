// "--help" and "--version" on a terminal: the answer is printed as plain
// lines, the screen and the terminal's modes are left alone and no key is
// waited for.
#include <termios.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "migra_version.h"
#include "tests/support/process.h"
#include "tests/support/pty_process.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::ProcessSpec;
using testing::PtyProcess;
using testing::ScratchDir;

TEST(VtermUsageTest, AnswersWithoutTakingTheTerminal) {
  for (const char* arg : {"--version", "--help"}) {
    SCOPED_TRACE(arg);
    ScratchDir dir;
    testing::write_file(dir.file("KIVOTA.DAT"), "data\r\n");
    ProcessSpec spec;
    spec.program = testing::built_program("migra");
    spec.args = {arg};
    spec.directory = dir.path();
    spec.env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
    spec.screen_before = "$ migra\r\n";  // what the shell left, cursor on row 2
    spec.rows = 60;                      // the whole usage text below it
    PtyProcess p(spec);
    const termios before = p.modes_at_start();
    // No key is typed: it ends by itself.
    ASSERT_TRUE(p.wait_exit()) << p.output();
    EXPECT_EQ(p.exit_status(), 0);
    // Plain text lines (the terminal turns each line end into CR LF), not one
    // control sequence.
    EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();
    if (std::string(arg) == "--version") {
      EXPECT_EQ(p.output(), std::string("migra ") + kVersion + "\r\n");
    } else {
      EXPECT_EQ(p.output().rfind("Usage: migra [--large] [--lf] [-q] [DIR]\r\n", 0), 0u)
          << p.output();
    }
    EXPECT_EQ(p.screen().row_text(1).substr(0, 7), "$ migra");
    const termios after = p.terminal_modes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(testing::read_file(dir.file("KIVOTA.DAT")), "data\r\n");
    EXPECT_EQ(testing::directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
  }
}

}  // namespace
}  // namespace migra
