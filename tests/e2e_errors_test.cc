// End to end: the built migra's fatal reports, its key wait, the break keys
// and the signals that end it, with standard input and output as pipes held
// open and on a pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "tests/support/live_process.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::built_program;
using testing::directory_entries;
using testing::kCopied;
using testing::kCopyFailed;
using testing::kIntroduction;
using testing::kSignOff;
using testing::LiveProcess;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::wait_until_in;
using testing::write_file;

using testing::kHitAnyKey;
const std::string kMissingFile = testing::report_line("File not found", "1A3C:0116");
const std::string kMissingFileReport = "\r\n" + kMissingFile + "\r\n";
// The output pipe's size, and how full it is made before the program starts:
// the introduction and the first few progress texts fill it, so that the
// program blocks while its converted lines are being written. The test reads
// nothing from it before then: it sees the program wait for its key in the
// read of its input.
constexpr int kPipeSize = 4096;
const size_t kPrefill = kPipeSize - kIntroduction.size() - 30;

// The bytes a terminal gets for a line end written to it: its output
// processing (as the user had it) turns LF into CR LF.
std::string on_terminal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const std::set<std::string> kDataAndBackup = {"KIVOTA.DAT", "kivota.OLD"};

// `count` lines of the old layout.
std::string data_file(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i)
    bytes += std::string(242, static_cast<char>('a' + i % 26)) + "\r\n";
  return bytes;
}

ProcessSpec spec_in(const ScratchDir& dir, bool terminal) {
  ProcessSpec spec;
  spec.program = built_program("migra");
  spec.directory = dir.path();
  spec.env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
  spec.terminal = terminal;
  return spec;
}

// On a terminal: waiting for a key (the key wait after its pause, too).
bool wait_until_polling(pid_t pid) { return wait_until_in(pid, "poll"); }

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// ------------------------------------------------------------ redirected

TEST(ErrorsE2ETest, ReportBytesWithRedirectedOutput) {
  std::string many_lines;
  for (int i = 0; i < 502; ++i) many_lines += "\r\n";
  struct Case {
    const char* name;
    const char* data;  // nullptr: no data file
    std::string content;
    std::string report;   // after the interpreter's lines
    std::string closing;  // on standard error, after the directory
  } cases[] = {
      {"missing data file", nullptr, "", kCopyFailed + kMissingFileReport,
       "stopped by error 53 (File not found): there is no KIVOTA.DAT in this folder: name "
       "the one that holds it (migra DIR)"},
      {"502 lines", "KIVOTA.DAT", many_lines,
       kCopied + testing::report("Subscript out of range", "1A3C:0149"),
       "stopped by error 9 (Subscript out of range): KIVOTA.DAT has more than 501 lines, too "
       "many even with --large"},
      {"a line too long", "KIVOTA.DAT", std::string(32767, 'x'),
       kCopied + testing::report("Illegal function call", "1A3C:0149"),
       "stopped by error 5 (Illegal function call): a line of KIVOTA.DAT is longer than the "
       "32,767 characters a text can hold, so it is no version 1.0 file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.data) write_file(dir.file(c.data), c.content);
    testing::ProcessSpec spec;
    spec.program = built_program("migra");
    spec.directory = dir.path();
    spec.input = "y and keys typed after it";
    spec.env = {"PATH=/usr/bin:/bin"};
    const testing::ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kIntroduction + c.report);
    EXPECT_EQ(r.errors, "migra: " + dir.path() + ": " + c.closing + "\n");
  }
}

// SIGINT and SIGQUIT, at the key of the introduction and while the lines are
// written, stop nothing and print nothing.
TEST(ErrorsE2ETest, BreakSignalsNeverStopTheProgram) {
  for (int sig : {SIGINT, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), data_file(20));
    ProcessSpec spec = spec_in(dir, false);
    spec.output_pipe_size = kPipeSize;
    spec.output_pipe_prefill = kPrefill;
    LiveProcess migra(spec);
    ASSERT_TRUE(wait_until_in(migra.pid(), "pipe_read"));  // the key of the introduction
    migra.send_signal(sig);
    migra.send_signal(sig);
    migra.write_input("y");
    ASSERT_TRUE(wait_until_in(migra.pid(), "pipe_write"));  // the progress blocks
    // The data file and its backup; the new file being written has no name
    // until it takes the data file's place.
    ASSERT_EQ(directory_entries(dir.path()), kDataAndBackup);
    migra.send_signal(sig);
    ASSERT_TRUE(migra.wait_exit());
    EXPECT_EQ(migra.exit_signal(), 0);
    EXPECT_EQ(migra.exit_status(), 0);
    EXPECT_EQ(migra.output().find(" in line 0 of module"), std::string::npos);
    EXPECT_TRUE(migra.output().ends_with(kSignOff));
    EXPECT_EQ(migra.output().substr(0, kPrefill + kIntroduction.size()),
              std::string(kPrefill, '.') + kIntroduction);
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 20u * 272u);
    EXPECT_EQ(directory_entries(dir.path()), kDataAndBackup);
  }
}

// SIGTERM and SIGHUP end the program by the signal; the data file stays as
// it was and no temporary file is left, even in the middle of the writing.
TEST(ErrorsE2ETest, TerminationSignalsLeaveTheDataFileWhole) {
  const std::string old = data_file(20);
  for (int sig : {SIGTERM, SIGHUP}) {
    for (bool while_writing : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "signal " << sig << (while_writing ? " writing" : " at the key"));
      ScratchDir dir;
      write_file(dir.file("KIVOTA.DAT"), old);
      ProcessSpec spec = spec_in(dir, false);
      spec.output_pipe_size = kPipeSize;
      spec.output_pipe_prefill = kPrefill;
      LiveProcess migra(spec);
      ASSERT_TRUE(wait_until_in(migra.pid(), "pipe_read"));
      if (while_writing) {
        migra.write_input("y");
        ASSERT_TRUE(wait_until_in(migra.pid(), "pipe_write"));
        ASSERT_EQ(directory_entries(dir.path()), kDataAndBackup);
      }
      migra.send_signal(sig);
      ASSERT_TRUE(migra.wait_exit());
      EXPECT_EQ(migra.exit_signal(), sig);
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
      EXPECT_EQ(directory_entries(dir.path()),
                while_writing ? kDataAndBackup : std::set<std::string>({"KIVOTA.DAT"}));
      EXPECT_EQ(migra.output().find(" in line 0 of module"), std::string::npos);
      EXPECT_EQ(migra.output().substr(0, kPrefill + kIntroduction.size()),
                std::string(kPrefill, '.') + kIntroduction);
    }
  }
}

// ------------------------------------------------------------ on a terminal

TEST(ErrorsTerminalTest, KeyWaitOnTheTerminalEndsOnAKeyAndPutsTheTerminalBack) {
  ScratchDir dir;  // no data file
  LiveProcess migra(spec_in(dir, true));
  ASSERT_TRUE(migra.wait_for_output("Enter a Y to continue"));
  migra.write_input("y");
  ASSERT_TRUE(migra.wait_for_output(on_terminal(kMissingFileReport + "\r\n" + kHitAnyKey)));
  ASSERT_TRUE(wait_until_polling(migra.pid()));
  EXPECT_FALSE(migra.exited());
  const size_t before_key = migra.output().size();
  migra.write_input("x");
  ASSERT_TRUE(migra.wait_exit());
  EXPECT_EQ(migra.exit_status(), 255);
  // The key is not shown; a line end follows.
  EXPECT_EQ(migra.output().substr(before_key, 3), on_terminal("\r\n"));
  // Nothing else comes before the closing line, written once the terminal
  // is put back.
  const size_t closing = migra.output().find("migra: ", before_key);
  EXPECT_EQ(migra.output().substr(before_key, closing - before_key).find('x'), std::string::npos);
  EXPECT_TRUE(same_modes(migra.terminal_modes(), migra.modes_at_start()));
}

// Ctrl-C is neither the awaited key nor a break: the wait goes on.
TEST(ErrorsTerminalTest, CtrlCAtTheKeyWaitIsPassedOver) {
  ScratchDir dir;
  LiveProcess migra(spec_in(dir, true));
  ASSERT_TRUE(migra.wait_for_output("Enter a Y to continue"));
  migra.write_input("Y");
  ASSERT_TRUE(migra.wait_for_output(kHitAnyKey));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(wait_until_polling(migra.pid()));
    migra.write_input("\x03");
    ASSERT_TRUE(migra.wait_input_taken());
  }
  // Back in its wait after the last Ctrl-C, and still running.
  ASSERT_TRUE(wait_until_polling(migra.pid()));
  EXPECT_FALSE(migra.exited());
  migra.write_input("\r");
  ASSERT_TRUE(migra.wait_exit());
  EXPECT_EQ(migra.exit_signal(), 0);
  EXPECT_EQ(migra.exit_status(), 255);
}

// Ctrl-C at the introduction is a key like any other but Y: the program
// signs off and changes nothing.
TEST(ErrorsTerminalTest, CtrlCAtTheIntroductionIsAnOrdinaryKey) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), data_file(3));
  LiveProcess migra(spec_in(dir, true));
  ASSERT_TRUE(migra.wait_for_output("Enter a Y to continue"));
  migra.send_signal(SIGINT);  // a break sent from elsewhere is ignored as well
  migra.write_input("\x03");
  ASSERT_TRUE(migra.wait_exit());
  EXPECT_EQ(migra.exit_signal(), 0);
  EXPECT_EQ(migra.exit_status(), 0);
  EXPECT_NE(migra.output().find(testing::kSignOffRow), std::string::npos);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), data_file(3));
  EXPECT_TRUE(same_modes(migra.terminal_modes(), migra.modes_at_start()));
}

// With either handle redirected there is no key wait: the program ends by
// itself after the report.
TEST(ErrorsTerminalTest, NoKeyWaitWhenAHandleIsRedirected) {
  for (bool input_redirected : {true, false}) {
    SCOPED_TRACE(input_redirected ? "input from a file" : "output to a file");
    ScratchDir dir;
    ScratchDir files;
    ProcessSpec spec = spec_in(dir, true);
    if (input_redirected) {
      write_file(files.file("keys"), "yxyz");
      spec.input_from = testing::ChildStream::file(files.file("keys"), O_RDONLY);
    } else {
      spec.output_to = testing::ChildStream::file(files.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
    }
    LiveProcess migra(spec);
    if (!input_redirected) {
      ASSERT_TRUE(wait_until_polling(migra.pid()));  // at the key of the introduction
      migra.write_input("y");
    }
    ASSERT_TRUE(migra.wait_exit());
    EXPECT_EQ(migra.exit_status(), 255);
    EXPECT_EQ(migra.output().find(kHitAnyKey), std::string::npos);
    if (input_redirected) {
      EXPECT_NE(migra.output().find(on_terminal(kMissingFileReport)), std::string::npos);
    } else {
      EXPECT_EQ(read_file(files.file("out")), kIntroduction + kCopyFailed + kMissingFileReport);
    }
    EXPECT_TRUE(same_modes(migra.terminal_modes(), migra.modes_at_start()));
  }
}

// SIGTERM and SIGHUP on a terminal, at the introduction and at the key wait:
// the terminal is put back, the data file is as it was.
TEST(ErrorsTerminalTest, TerminationSignalsPutTheTerminalBack) {
  std::string many_lines;
  for (int i = 0; i < 502; ++i) many_lines += "\r\n";  // error 9 while reading
  for (int sig : {SIGTERM, SIGHUP}) {
    for (bool at_key_wait : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "signal " << sig << (at_key_wait ? " key wait" : " introduction"));
      ScratchDir dir;
      write_file(dir.file("KIVOTA.DAT"), many_lines);
      LiveProcess migra(spec_in(dir, true));
      ASSERT_TRUE(migra.wait_for_output("Enter a Y to continue"));
      if (at_key_wait) {
        migra.write_input("y");
        ASSERT_TRUE(migra.wait_for_output(kHitAnyKey));
      }
      ASSERT_TRUE(wait_until_polling(migra.pid()));
      migra.send_signal(sig);
      ASSERT_TRUE(migra.wait_exit());
      EXPECT_EQ(migra.exit_signal(), sig);
      EXPECT_TRUE(same_modes(migra.terminal_modes(), migra.modes_at_start()));
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), many_lines);
      EXPECT_EQ(directory_entries(dir.path()),
                at_key_wait ? kDataAndBackup : std::set<std::string>({"KIVOTA.DAT"}));
    }
  }
}

}  // namespace
}  // namespace migra
