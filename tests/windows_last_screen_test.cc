// When the end of migra.exe holds its last screen: only in a console window
// of its own, with both handles on it, and not after the key wait that
// follows a fatal report.
#include "platform/windows/console/last_screen.h"

#include <gtest/gtest.h>

namespace migra::windows {
namespace {

TEST(LastScreenTest, HeldOnlyInAConsoleOfItsOwn) {
  struct Case {
    DWORD processes;
    bool input_console, output_console, ended_in_key_wait;
    bool held;
  } cases[] = {
      {1, true, true, false, true},     // double-clicked
      {2, true, true, false, false},    // started from cmd.exe
      {3, true, true, false, false},    // cmd.exe under Wine, with its console host
      {0, false, false, false, false},  // no console at all
      {1, false, true, false, false},   // keys from a file
      {1, true, false, false, false},   // output to a file
      {1, true, true, true, false},     // the fatal report has waited already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.processes << c.input_console << c.output_console << c.ended_in_key_wait);
    EXPECT_EQ(
        holds_last_screen(c.processes, c.input_console, c.output_console, c.ended_in_key_wait),
        c.held);
  }
}

}  // namespace
}  // namespace migra::windows
