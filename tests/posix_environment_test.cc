/*
 * Checks how the POSIX host gets its start-up data: the environment entries, the directory of the
 * program, and the drives that MIGRA_DRIVES maps. The first tests take these pieces one at a time,
 * from plain values or from the running test program itself. The factory tests then pass a whole
 * environment through make_host, which gives back either a host or a null pointer with a message.
 * The name lookup test moves the working directory of the whole process and goes back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // The added entry is "C:", the directory, one slash and the program name: "/opt/migra" and
  // "/opt/migra/" both give C:/opt/migra/migra-command, and "/" gives C:/migra-command without a
  // doubled slash. An empty or relative directory adds nothing, and an empty COMSPEC= still counts
  // as present.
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
  // The null pointer ends the array, as in the environ of a process. A null array is also accepted
  // and reads as no entries.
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
  // readlink does not end its result with a zero byte, so the string must be built from the
  // returned length.
  std::string path(self, static_cast<size_t>(n));
  std::string name = path.substr(path.rfind('/') + 1);
  struct stat found, running;
  ASSERT_EQ(stat((dir + "/" + name).c_str(), &found), 0);
  ASSERT_EQ(stat("/proc/self/exe", &running), 0);
  // Inode and device together identify a file, while two path strings may differ and still name
  // the same one. An inode number alone is unique only within its device.
  EXPECT_EQ(found.st_ino, running.st_ino);
  EXPECT_EQ(found.st_dev, running.st_dev);
}

// Where the host does not tell the executable's path: found from its name
// as started, as a shell finds it.
TEST(PosixEnvironment, FindsAProgramsDirectoryFromItsNameAndPath) {
  ScratchDir scratch;
  const std::string real = scratch.file("real");
  const std::string links = scratch.file("links");
  const std::string plain = scratch.file("plain");    // a "prog" that may not be run
  const std::string nested = scratch.file("nested");  // a directory named "prog"
  // The order counts, because mkdir makes one level at a time: nested must be there before
  // nested/prog.
  for (const std::string& d : {real, links, plain, nested, nested + "/prog"}) {
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
  }
  migra::testing::write_file(real + "/prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod((real + "/prog").c_str(), 0755), 0);
  migra::testing::write_file(plain + "/prog", "#!/bin/sh\n");
  ASSERT_EQ(chmod((plain + "/prog").c_str(), 0644), 0);
  // A relative link text is resolved from the directory of the link, so this leads to
  // links/../real/prog. The next link, "again", points to this one and makes a chain of two.
  ASSERT_EQ(symlink("../real/prog", (links + "/prog").c_str()), 0);
  ASSERT_EQ(symlink((links + "/prog").c_str(), (links + "/again").c_str()), 0);
  // The directory as the system names it (the scratch directory may lie
  // under a symlink).
  char* resolved = realpath(real.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string found = resolved;
  free(resolved);

  struct Case {
    std::string name;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"prog", real, found},
      // Through symlinks to the file itself.
      {"prog", links, found},
      {"again", "/nonexistent:" + links, found},
      // A directory of that name, or a file that may not be run, is passed over.
      {"prog", nested + ":" + plain + ":" + links, found},
      {"prog", "/nonexistent", ""},
      {"prog", "", ""},
      {"missing", real + ":" + links, ""},
      {"", real, ""},
      // A name with a "/" is not looked for in PATH.
      {links + "/prog", "/nonexistent", found},
      {real + "/missing", real, ""},
      {nested + "/prog", real, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_directory_from_name(c.name, c.path), c.expected)
        << c.name << " in " << c.path;
  }

  // A relative name, and an empty PATH entry, start at the working directory.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  EXPECT_EQ(program_directory_from_name("links/prog", ""), found);
  EXPECT_EQ(program_directory_from_name("./links/again", ""), found);
  ASSERT_EQ(chdir(links.c_str()), 0);
  // The two colons enclose an empty entry, which stands for the working directory, now links. The
  // symlink "prog" there leads to the file in real, so that directory is the answer.
  EXPECT_EQ(program_directory_from_name("prog", "/nonexistent::/bin"), found);
  ASSERT_EQ(chdir(previous), 0);
}

TEST(PosixHostFactory, BuildsFromTheEnvironmentWithItsDrives) {
  ScratchDir scratch;
  char drives[4200];
  std::snprintf(drives, sizeof drives, "MIGRA_DRIVES=e=%s", scratch.path().c_str());
  char path[] = "PATH=/bin";
  char* envp[] = {path, drives, nullptr};
  std::string message;
  std::unique_ptr<PosixHost> host = make_host(envp, "/opt/migra", message);
  ASSERT_NE(host, nullptr) << message;
  // Drives count from A as 0, so the "e" in the setting is drive 4 and D is 3. The small letter is
  // accepted.
  EXPECT_TRUE(host->directories().drive_exists(4));
  EXPECT_FALSE(host->directories().drive_exists(3));
  EXPECT_EQ(host->environment().entries(),
            (std::vector<Bytes>{"PATH=/bin", drives, "COMSPEC=C:/opt/migra/migra-command"}));
}

TEST(PosixHostFactory, RefusesAMalformedDriveSettingWithAOneLineMessage) {
  std::string message;
  // The first setting fails at its second part, after a good D=/, and the message quotes just that
  // part. The later MIGRA_DRIVES entry is well formed but does not rescue the call.
  std::unique_ptr<PosixHost> host = make_host(
      std::vector<Bytes>{"A=1", "MIGRA_DRIVES=D=/;C=/tmp", "MIGRA_DRIVES=D=/"}, "", message);
  EXPECT_EQ(host, nullptr);
  EXPECT_NE(message.find("\"C=/tmp\""), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST(PosixHostFactory, OnlyTheSettingInCapitalsMapsDrives) {
  std::string message;
  std::unique_ptr<PosixHost> host =
      make_host(std::vector<Bytes>{"migra_drives=bad", "MIGRA_DRIVESX=bad"}, "", message);
  ASSERT_NE(host, nullptr) << message;
  // Every drive number is tried, so a drive mapped by mistake from either lookalike name would
  // show; C is there without any setting.
  for (int drive = 0; drive < kDriveCount; ++drive) {
    EXPECT_EQ(host->directories().drive_exists(drive), drive == kDriveC) << drive;
  }
}

}  // namespace
}  // namespace migra::posix
