#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/posix/posix_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using migra::testing::ScratchDir;

TEST(PosixEnvironment, KeepsTheStoredOrderAndAddsComspecOnlyWhenMissing) {
  struct Case {
    std::vector<Bytes> given;
    std::string exe_dir;
    std::vector<Bytes> expected;
  };
  const Case cases[] = {
      {{"PATH=/bin", "KIVOTA=D:\\DATA"},
       "/opt/migra",
       {"PATH=/bin", "KIVOTA=D:\\DATA", "COMSPEC=C:/opt/migra/migra-command"}},
      {{}, "/opt/migra/", {"COMSPEC=C:/opt/migra/migra-command"}},
      {{"B=2", "A=1"}, "/", {"B=2", "A=1", "COMSPEC=C:/migra-command"}},
      {{"COMSPEC=C:\\COMMAND.COM", "A=1"}, "/opt/migra", {"COMSPEC=C:\\COMMAND.COM", "A=1"}},
      {{"A=1", "COMSPEC="}, "/opt/migra", {"A=1", "COMSPEC="}},
      // Only the name in capitals counts, as the program looks it up.
      {{"comspec=/x", "COMSPECX=/y"},
       "/opt/migra",
       {"comspec=/x", "COMSPECX=/y", "COMSPEC=C:/opt/migra/migra-command"}},
      {{"A=\xFF\x01 "}, "/o p", {"A=\xFF\x01 ", "COMSPEC=C:/o p/migra-command"}},
      {{"A=1"}, "", {"A=1"}},
      {{"A=1"}, "relative/dir", {"A=1"}},
  };
  for (const Case& c : cases) {
    PosixEnvironment env(c.given, c.exe_dir);
    EXPECT_EQ(env.entries(), c.expected) << c.exe_dir;
  }
}

TEST(PosixEnvironment, ReadsAnEnvironArrayInOrder) {
  char a[] = "Z=last?";
  char b[] = "A=first";
  char c[] = "EMPTY=";
  char* envp[] = {a, b, c, nullptr};
  EXPECT_EQ(environment_entries(envp), (std::vector<Bytes>{"Z=last?", "A=first", "EMPTY="}));
  EXPECT_TRUE(environment_entries(nullptr).empty());
}

TEST(PosixEnvironment, FindsTheDirectoryOfTheRunningProgram) {
  std::string dir = executable_directory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  ASSERT_GT(n, 0);
  std::string path(self, static_cast<size_t>(n));
  std::string name = path.substr(path.rfind('/') + 1);
  struct stat found, running;
  ASSERT_EQ(stat((dir + "/" + name).c_str(), &found), 0);
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  EXPECT_EQ(found.st_ino, running.st_ino);
  EXPECT_EQ(found.st_dev, running.st_dev);
}

TEST(PosixHostFactory, BuildsFromTheEnvironmentWithItsDrives) {
  ScratchDir scratch;
  char drives[4200];
  std::snprintf(drives, sizeof drives, "MIGRA_DRIVES=e=%s", scratch.path().c_str());
  char path[] = "PATH=/bin";
  char* envp[] = {path, drives, nullptr};
  std::string message;
  std::unique_ptr<PosixHost> host = make_posix_host(envp, "/opt/migra", message);
  ASSERT_NE(host, nullptr) << message;
  EXPECT_TRUE(host->directories().drive_exists(4));
  EXPECT_FALSE(host->directories().drive_exists(3));
  EXPECT_EQ(host->environment().entries(),
            (std::vector<Bytes>{"PATH=/bin", drives, "COMSPEC=C:/opt/migra/migra-command"}));
}

TEST(PosixHostFactory, RefusesAMalformedDriveSettingWithAOneLineMessage) {
  std::string message;
  std::unique_ptr<PosixHost> host = make_posix_host(
      std::vector<Bytes>{"A=1", "MIGRA_DRIVES=D=/;C=/tmp", "MIGRA_DRIVES=D=/"}, "", message);
  EXPECT_EQ(host, nullptr);
  EXPECT_NE(message.find("\"C=/tmp\""), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(PosixHostFactory, OnlyTheSettingInCapitalsMapsDrives) {
  std::string message;
  std::unique_ptr<PosixHost> host =
      make_posix_host(std::vector<Bytes>{"migra_drives=bad", "MIGRA_DRIVESX=bad"}, "", message);
  ASSERT_NE(host, nullptr) << message;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    EXPECT_EQ(host->directories().drive_exists(drive), drive == kDriveC) << drive;
  }
}

}  // namespace
}  // namespace migra::posix
