/*
 * Checks how a command is handed to the command interpreter and how the console goes on
 * afterwards. command_tail builds the counted argument text, interpreter_path picks the program
 * from the environment, and run_command uses both, then sets the print position from the screen
 * the child left. The display and programs of the rig are recorders: a test sets what they will
 * answer, runs a command and reads what they noted.
 */
#include "runtime/command.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "tests/support/runtime_rig.h"

namespace migra {
namespace {

using testing::error_of;

// A tail is a count byte, "/C ", the command and a CR; the count leaves out itself and the CR. The
// 26 characters of the copy command and the 3 of "/C " give 29, or 0x1d. 124 characters give 127,
// the longest allowed, and 125 are refused.
TEST(CommandTest, TailTable) {
  struct Case {
    std::string command;
    std::string tail;  // empty: error 5
  } cases[] = {
      {"", std::string("\0\r", 2)},
      {"copy kivota.dat kivota.OLD", "\x1d/C copy kivota.dat kivota.OLD\r"},
      {std::string(124, 'x'), "\x7f/C " + std::string(124, 'x') + "\r"},
      {std::string(125, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.size());
    if (c.tail.empty()) {
      EXPECT_EQ(error_of([&] { command_tail(Text(std::string_view(c.command))); }),
                err::kIllegalFunctionCall);
    } else {
      EXPECT_EQ(command_tail(Text(std::string_view(c.command))), c.tail);
    }
  }
}

// COMSPEC is matched exactly, and the first match wins. An entry with an empty value still counts
// as found; the default path is used only when there is no entry.
TEST(CommandTest, InterpreterIsTheFirstExactComspecEntry) {
  struct Case {
    std::vector<Bytes> environment;
    Bytes path;
  } cases[] = {
      {{"PATH=/bin", "COMSPEC=C:\\DOS\\COMMAND.COM", "COMSPEC=second"}, "C:\\DOS\\COMMAND.COM"},
      {{"comspec=/bin/lower", "COMSPEC =/bin/blank"}, "\\COMMAND.COM"},
      {{}, "\\COMMAND.COM"},
      {{"COMSPEC="}, ""},
      {{"COMSPECX=/x", "COMSPEC=/usr/bin/migra-command"}, "/usr/bin/migra-command"},
  };
  for (const Case& c : cases) EXPECT_EQ(interpreter_path(c.environment), c.path);
}

class RunCommandTest : public ::testing::Test {
 protected:
  Runtime& runtime() { return *rig_.rt; }

  static testing::RuntimeRig::Options on_console() {
    testing::RuntimeRig::Options options;
    options.input_console = options.output_console = true;
    options.environment = {"COMSPEC=/opt/interpreter"};
    return options;
  }

  // Declared before the references below, which bind to its members and so need it built first.
  testing::RuntimeRig rig_{on_console()};
  testing::RecordingDisplay& display_ = rig_.display;
  testing::RecordingPrograms& programs_ = rig_.programs;
};

TEST_F(RunCommandTest, HandsTheTailAsBuiltAndContinuesWhereTheOutputEnded) {
  display_.after.cursor = Position{7, 25};
  run_command(runtime(), Text("copy  kivota.dat kivota.OLD"));
  EXPECT_EQ(programs_.path, "/opt/interpreter");
  // The tail's characters between its count and its CR, blanks as they are.
  EXPECT_EQ(programs_.tail, "/C copy  kivota.dat kivota.OLD");
  EXPECT_EQ(display_.steps_aside, 1);
  EXPECT_EQ(runtime().console.position().row, 7);
  EXPECT_EQ(runtime().console.position().column, 25);
}

// Text ends at row 24, so a child that leaves the cursor on row 25 causes one scroll, and printing
// goes on at row 24, column 1. When the screen size has changed, the child's cursor (5, 5) is
// dropped and the screen is cleared.
TEST_F(RunCommandTest, BottomRowScrollsAndSizeChangeClears) {
  display_.after.cursor = Position{25, 9};
  run_command(runtime(), Text("copy a b"));
  EXPECT_EQ(runtime().console.position().row, 24);
  EXPECT_EQ(runtime().console.position().column, 1);
  EXPECT_EQ(display_.scrolls, 1);

  display_.after = ScreenAfterChild{Position{5, 5}, true};
  const int clears = display_.clears;
  run_command(runtime(), Text("copy a b"));
  EXPECT_EQ(display_.clears, clears + 1);
  EXPECT_EQ(runtime().console.position().row, 1);
  EXPECT_EQ(runtime().console.position().column, 1);
}

// Only a lack of memory keeps an error of its own; the other failures to start all become an
// illegal function call.
TEST_F(RunCommandTest, FailuresToStartAndTooLongCommands) {
  const std::pair<DosError, int> cases[] = {
      {DosError::kNotEnoughMemory, err::kOutOfMemory},
      {DosError::kFileNotFound, err::kIllegalFunctionCall},
      {DosError::kPathNotFound, err::kIllegalFunctionCall},
      {DosError::kAccessDenied, err::kIllegalFunctionCall},
      {DosError::kTooManyOpenFiles, err::kIllegalFunctionCall},
  };
  for (const auto& [host, expected] : cases) {
    programs_.outcome = host;
    EXPECT_EQ(error_of([&] { run_command(runtime(), Text("copy a b")); }), expected);
  }
  // The console was taken back before each error.
  EXPECT_EQ(display_.steps_aside, 5);
  const int runs = programs_.runs;
  // 125 characters do not fit in a tail, and this is found before the display steps aside, so both
  // counts stay as they were.
  EXPECT_EQ(error_of([&] { run_command(runtime(), Text(std::string(125, 'c'))); }),
            err::kIllegalFunctionCall);
  EXPECT_EQ(programs_.runs, runs);  // nothing was started
  EXPECT_EQ(display_.steps_aside, 5);
}

}  // namespace
}  // namespace migra
