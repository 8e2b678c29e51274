// The data-directory selection in-process, with host faults injected into the
// directory services: device errors are taken silently by the handler, or are
// fatal where no handler covers them.
#include "conversion/data_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/program_output.h"
#include "tests/support/runtime_rig.h"

namespace migra {
namespace {

using testing::FaultyDirectories;
using testing::report;

struct Case {
  const char* name;
  FaultyDirectories::Call call;
  DosError error;
  std::string keys;  // redirected input: the dialogue's answer
  int status;
  std::string output;  // everything printed, the report included
};

// Runs select_data_directory with KIVOTA=NEW in a scratch directory, then
// ends.
void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  testing::RuntimeRig::Options options;
  options.input = c.keys;
  options.environment = {"KIVOTA=NEW"};
  testing::RuntimeRig rig(std::move(options));
  const int drive = rig.host->directories().current_drive();
  rig.faulty_directories.fail(c.call, c.error);
  const int status = rig.run([](Runtime& r) {
    select_data_directory(r);
    end_program();
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(rig.streams.output, c.output);
  EXPECT_EQ(rig.host->directories().current_drive(), drive);
}

TEST(DataDirectoryFaultsTest, DeviceErrorsAreTakenOrFatalWhereTheHandlerSays) {
  using Call = FaultyDirectories::Call;
  const Case cases[] = {
      {"a device error on the change is passed over", Call::kChangeDirectory,
       DosError::kGeneralFailure, "", 0, ""},
      {"a write-protected disk on the change is passed over", Call::kChangeDirectory,
       DosError::kWriteProtect, "", 0, ""},
      {"access denied on the change is passed over", Call::kChangeDirectory,
       DosError::kAccessDenied, "", 0, ""},
      {"a device error while making is fatal inside the handler", Call::kMakeDirectory,
       DosError::kGeneralFailure, "y", 255,
       "NEW does not exist. Create ?y\r\n" + report("Device I/O error", "1D5E:011C")},
      {"a drive not ready while reading the current directory is fatal", Call::kCurrentDirectory,
       DosError::kDriveNotReady, "", 255, report("Disk not ready", "1D5E:0024")},
      {"any other failure there is error 68", Call::kCurrentDirectory, DosError::kInvalidFunction,
       "", 255, report("Device unavailable", "1D5E:0024")},
  };
  for (const Case& c : cases) run_case(c);
}

}  // namespace
}  // namespace migra
