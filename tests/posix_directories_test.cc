/*
 * Drives the host's directory calls with DOS paths and checks both the answers and the effect on
 * the real process: where its working directory is and what appears on the disk. The fixture
 * builds a small tree for D: and makes a host that starts on C: in the directory the process was
 * already in. That working directory is shared by the whole process, and selecting a drive or
 * changing the current drive's directory moves it, so the fixture saves it first and restores it
 * after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/posix_test_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using namespace std::string_literals;
using migra::testing::path_exists;
using migra::testing::ScratchDir;
using migra::testing::write_file;

constexpr int kDriveD = 3;

std::string working_directory() {
  char cwd[4096];
  return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

// getcwd returns a path free of symbolic links, so the scratch path is resolved the same way
// before the two are compared as strings. If it can't be resolved, the path comes back as given.
std::string real(const std::string& path) {
  char out[4096];
  return realpath(path.c_str(), out) != nullptr ? std::string(out) : path;
}

// A host whose D: is a scratch directory holding Data/, Data/Sub/ and
// Top.txt. The test process's working directory is put back afterwards.
class PosixDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = working_directory();
    root_ = real(scratch_.path());
    ASSERT_EQ(mkdir((root_ + "/Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Data/Sub").c_str(), 0755), 0);
    write_file(root_ + "/Top.txt", "t");
    host_ = testing::make_posix_test_host(root_, testing::StartDrive::kC);
  }
  // Runs before scratch_ is destroyed, so the process has left the scratch tree by then.
  void TearDown() override {
    host_.reset();
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
  }

  Directories& dirs() { return host_->directories(); }

  // The host's working directory as C:'s current directory reads it.
  static std::string as_dos(const std::string& host) {
    // Drops the leading slash and turns the others round: "/home/me" gives "home\me", and "/"
    // gives "", the root. An empty path would make substr throw.
    std::string out;
    for (char c : host.substr(1)) out += c == '/' ? '\\' : c;
    return out;
  }

  ScratchDir scratch_;
  std::string root_;
  std::string saved_cwd_;
  std::unique_ptr<PosixHost> host_;
};

TEST_F(PosixDirectoriesTest, StartsOnCInTheHostsWorkingDirectory) {
  EXPECT_EQ(dirs().current_drive(), kDriveC);
  Result<Bytes> c = dirs().current_directory(kDriveC);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.value(), as_dos(saved_cwd_));
  Result<Bytes> d = dirs().current_directory(kDriveD);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.value(), "");
  EXPECT_EQ(dirs().current_directory(4).error(), DosError::kInvalidDrive);
  // Drives count from A: as 0, so 25 is Z: and 26 the first number past the letters.
  for (int drive : {-1, 0, 1, 4, 25, 26, 1000}) EXPECT_FALSE(dirs().drive_exists(drive)) << drive;
  EXPECT_TRUE(dirs().drive_exists(kDriveC));
  EXPECT_TRUE(dirs().drive_exists(kDriveD));
}

TEST_F(PosixDirectoriesTest, SelectingADriveMovesTheHostThereAndAMissingOneDoesNothing) {
  dirs().select_drive(kDriveD);
  EXPECT_EQ(dirs().current_drive(), kDriveD);
  EXPECT_EQ(working_directory(), root_);
  for (int drive : {0, 4, 25, 26, -1}) {
    dirs().select_drive(drive);
    EXPECT_EQ(dirs().current_drive(), kDriveD) << drive;
  }
  EXPECT_EQ(working_directory(), root_);
  dirs().select_drive(kDriveC);
  EXPECT_EQ(dirs().current_drive(), kDriveC);
  EXPECT_EQ(working_directory(), saved_cwd_);
}

TEST_F(PosixDirectoriesTest, ChangingAnotherDrivesDirectoryLeavesTheCurrentOne) {
  // Only D:'s remembered directory changes here, in the disk's spelling; the process moves into it
  // once D: is selected.
  ASSERT_EQ(dirs().change_directory("d:\\DATA\\sub"), DosError::kNone);
  EXPECT_EQ(dirs().current_directory(kDriveD).value(), "Data\\Sub");
  EXPECT_EQ(dirs().current_drive(), kDriveC);
  EXPECT_EQ(dirs().current_directory(kDriveC).value(), as_dos(saved_cwd_));
  EXPECT_EQ(working_directory(), saved_cwd_);
  dirs().select_drive(kDriveD);
  EXPECT_EQ(working_directory(), root_ + "/Data/Sub");
}

TEST_F(PosixDirectoriesTest, TheHostFollowsTheCurrentDrivesDirectory) {
  dirs().select_drive(kDriveD);
  struct Step {
    std::string path;
    std::string dos;  // D:'s current directory afterwards
  };
  // The steps build on each other: "SUB\" is read from the Data that the first step entered, and
  // "D:DATA/Sub" starts at the root because "\" has just gone back there. Going up past the root
  // stops at it.
  const Step steps[] = {
      {"data", "Data"},
      {"SUB\\", "Data\\Sub"},
      {"..", "Data"},
      {"\\", ""},
      {"D:DATA/Sub", "Data\\Sub"},
      {"\\..\\..", ""},
      {".\\Data\\.", "Data"},
      {"D:\\", ""},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(dirs().change_directory(s.path), DosError::kNone) << s.path;
    EXPECT_EQ(dirs().current_directory(kDriveD).value(), s.dos) << s.path;
    // For "Data\Sub" the loop appends "Data/Sub" straight to the root, and the slash between them
    // is inserted afterwards. At the root nothing is added, as getcwd gives no trailing slash.
    std::string host = root_;
    for (char c : s.dos) host += c == '\\' ? '/' : c;
    if (!s.dos.empty()) host.insert(root_.size(), 1, '/');
    EXPECT_EQ(working_directory(), host) << s.path;
  }
}

TEST_F(PosixDirectoriesTest, ChangingToWhatIsNotADirectoryFails) {
  ASSERT_EQ(dirs().change_directory("D:\\Data"), DosError::kNone);
  struct Case {
    std::string path;
    DosError expected;
  };
  // The blank in "D:\Data " is part of the name, so it does not match Data. The s suffix keeps the
  // NUL in the string; without it the literal would end early and name the existing D:\Data.
  const Case cases[] = {
      {"D:\\Top.txt", DosError::kPathNotFound}, {"D:\\TOP.TXT\\", DosError::kPathNotFound},
      {"D:\\Missing", DosError::kPathNotFound}, {"D:\\Missing\\Sub", DosError::kPathNotFound},
      {"D:\\Data ", DosError::kPathNotFound},   {"Q:\\", DosError::kInvalidDrive},
      {"D:", DosError::kPathNotFound},          {"", DosError::kPathNotFound},
      {"D:\\Data\0"s, DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dirs().change_directory(c.path), c.expected) << c.path;
    EXPECT_EQ(dirs().current_directory(kDriveD).value(), "Data") << c.path;
  }
}

TEST_F(PosixDirectoriesTest, MakesADirectoryUnderTheNameAsGiven) {
  ASSERT_EQ(dirs().make_directory("D:\\Data\\New Dir"), DosError::kNone);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/Data/New Dir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Making a directory does not enter it.
  EXPECT_EQ(dirs().current_directory(kDriveD).value(), "");
  dirs().select_drive(kDriveD);
  ASSERT_EQ(dirs().make_directory("kivota"), DosError::kNone);
  EXPECT_TRUE(path_exists(root_ + "/kivota"));
  EXPECT_EQ(working_directory(), root_);
}

TEST_F(PosixDirectoriesTest, MakingATakenOrUnreachableNameFails) {
  ASSERT_EQ(dirs().make_directory("D:\\Made"), DosError::kNone);
  struct Case {
    std::string path;
    DosError expected;
  };
  // A name is taken if an entry matches it in any case, be it a file or a directory, and the root
  // counts as taken too. A parent that is missing or is a file gives kPathNotFound instead.
  const Case cases[] = {
      {"D:\\Made", DosError::kAccessDenied},
      {"D:\\MADE", DosError::kAccessDenied},
      {"d:\\data", DosError::kAccessDenied},
      {"D:\\top.txt", DosError::kAccessDenied},
      {"D:\\", DosError::kAccessDenied},
      {"D:\\Missing\\New", DosError::kPathNotFound},
      {"D:\\Top.txt\\New", DosError::kPathNotFound},
      {"Q:\\New", DosError::kInvalidDrive},
      {"D:", DosError::kPathNotFound},
      {"D:\\New\0"s, DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dirs().make_directory(c.path), c.expected) << c.path;
  }
  // A path cut at its NUL would have made New, and a look-up that minded case would have made MADE
  // beside Made.
  EXPECT_FALSE(path_exists(root_ + "/New"));
  EXPECT_FALSE(path_exists(root_ + "/MADE"));
}

}  // namespace
}  // namespace migra::posix
