// The data-directory selection in-process, with host faults injected into the
// directory services: device errors are taken silently by the handler, or are
// fatal where no handler covers them.
#include "conversion/data_directory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/termination.h"
#include "tests/support/fake_console.h"
#include "tests/support/fake_programs.h"
#include "tests/support/faulty_directories.h"
#include "tests/support/test_host.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::FaultyDirectories;

struct Case {
  const char* name;
  FaultyDirectories::Call call;
  DosError error;
  std::string keys;    // redirected input: the dialogue's answer
  int status;
  std::string output;  // everything printed, the report included
};

// Runs select_data_directory with KIVOTA=NEW in a scratch directory, then
// ends.
void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  testing::ScratchDir dir;
  auto host = testing::make_test_host(dir, {"KIVOTA=NEW"});
  const int drive = host->directories().current_drive();
  FaultyDirectories directories(host->directories());
  directories.fail(c.call, c.error);
  testing::RecordingDisplay display;
  testing::ScriptedKeyboard keyboard;
  testing::MemoryStreams streams(false, false, c.keys);
  testing::RecordingPrograms programs;
  Runtime rt(Host{host->files(), directories, host->environment(), streams, display, keyboard, programs});
  const int status = run_program(rt, [](Runtime& r) {
    select_data_directory(r);
    end_program();
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(streams.output, c.output);
  EXPECT_EQ(host->directories().current_drive(), drive);
}

std::string report(const std::string& text, const std::string& address) {
  return "\r\n" + text + " in line 0 of module MIGRA    at address " + address + "\r\n";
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
