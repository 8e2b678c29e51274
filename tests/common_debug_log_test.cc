// The debug log of failed host calls: one line a call, appended, only when
// MIGRA_DEBUG_LOG names a file; and the one look-up of the error tables.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/common/system_errors.h"
#include "tests/support/test_support.h"

namespace migra::common {
namespace {

// Sets the variable for this process; empty: removes it.
void set_debug_log(const std::string& path) {
#ifdef _WIN32
  _putenv_s(kDebugLogVariable, path.c_str());
#else
  if (path.empty()) {
    unsetenv(kDebugLogVariable);
  } else {
    setenv(kDebugLogVariable, path.c_str(), 1);
  }
#endif
}

class DebugLogTest : public ::testing::Test {
 protected:
  void TearDown() override { set_debug_log(""); }
  testing::ScratchDir dir_;
};

TEST_F(DebugLogTest, AppendsOneLineACallWhenTheVariableNamesAFile) {
  const std::string log = dir_.file("debug.log");
  set_debug_log(log);
  errno = 7;
  log_failed_call({"open", "/data/KIVOTA.DAT"}, "errno", 2, "No such file or directory");
  EXPECT_EQ(errno, 7);
  // Control bytes in a name or a text cannot break a line in two.
  log_failed_call({"rename", "/data/a\nb\x7f"}, "errno", 13, "Permission\r denied");
  log_failed_call({"", ""}, "error", 5, "");
  EXPECT_EQ(testing::read_file(log),
            "migra: open \"/data/KIVOTA.DAT\": errno 2: No such file or directory\n"
            "migra: rename \"/data/a\\x0Ab\\x7F\": errno 13: Permission\\x0D denied\n"
            "migra: ? \"\": error 5: \n");
}

TEST_F(DebugLogTest, WritesNothingWithoutTheVariableOrWhenTheLogCannotBeWritten) {
  set_debug_log("");
  log_failed_call({"open", "x"}, "errno", 2, "No such file or directory");
  EXPECT_EQ(testing::directory_entries(dir_.path()), std::set<std::string>{});
  // A log in a directory that does not exist is passed over.
  set_debug_log(dir_.file("missing/debug.log"));
  errno = 9;
  log_failed_call({"open", "x"}, "errno", 2, "No such file or directory");
  EXPECT_EQ(errno, 9);
  EXPECT_EQ(testing::directory_entries(dir_.path()), std::set<std::string>{});
}

TEST(ErrorTableTest, FirstRowOfTheCallsKindOrOfAnyKindWins) {
  const ErrorRow table[] = {
      {2, SystemCallKind::kOpen, DosError::kFileNotFound},
      {2, kAnyCall, DosError::kPathNotFound},
      {5, kAnyCall, DosError::kAccessDenied},
      {5, SystemCallKind::kLock, DosError::kLockViolation},  // after the general row: never
  };
  EXPECT_EQ(dos_error_from_table(table, 2, SystemCallKind::kOpen), DosError::kFileNotFound);
  EXPECT_EQ(dos_error_from_table(table, 2, SystemCallKind::kLookup), DosError::kPathNotFound);
  EXPECT_EQ(dos_error_from_table(table, 5, SystemCallKind::kLock), DosError::kAccessDenied);
  EXPECT_EQ(dos_error_from_table(table, 0, SystemCallKind::kRead), DosError::kInvalidFunction);
}

}  // namespace
}  // namespace migra::common
