/*
 * Runs drive mapping and DOS path resolution against real directories made in scratch. A mapping
 * string goes through DriveMap::parse, and the resulting map, with the working directory split
 * into components, builds a DriveTable, whose resolve turns a DOS path into a host path plus its
 * drive, components and whether the entry exists. Names are matched on the disk in any letter
 * case, as the find_entry tests check on their own. Resolving depends on state set beforehand: the
 * selected drive, the current directory kept per drive, and held listings. Some tests also move
 * the process's own working directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/posix/drives.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using namespace std::string_literals;

using migra::testing::ScratchDir;
using migra::testing::write_file;

// Drives are numbered from 0 for A, so D is 3 and E is 4; the table below has Z at 25.
constexpr int kDriveD = 3;
constexpr int kDriveE = 4;

// ---------------------------------------------------------------- MIGRA_DRIVES

TEST(PosixDriveMap, AcceptsWellFormedValues) {
  ScratchDir scratch;
  const std::string a = scratch.path() + "/a";
  const std::string b = scratch.path() + "/b";
  ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0755), 0);

  struct Case {
    std::string value;
    // The drives expected besides C, which is there at "/" for an empty value too.
    std::vector<std::pair<int, std::string>> mapped;  // drive, root
  };
  // Empty entries between semicolons are skipped and the letter may be in either case. A trailing
  // slash is dropped from a root, so "d=<a>/" gives <a>, yet a root that is only "/" stays "/".
  const Case cases[] = {
      {"", {}},
      {";;", {}},
      {"D=" + a, {{kDriveD, a}}},
      {"d=" + a + "/", {{kDriveD, a}}},
      {"D=" + a + ";E=" + b, {{kDriveD, a}, {kDriveE, b}}},
      {";D=" + a + ";;e=" + b + ";", {{kDriveD, a}, {kDriveE, b}}},
      {"A=/;Z=" + b, {{0, "/"}, {25, b}}},
  };
  for (const Case& c : cases) {
    std::string message;
    std::optional<DriveMap> map = DriveMap::parse(c.value, message);
    ASSERT_TRUE(map.has_value()) << c.value << ": " << message;
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(map->exists(kDriveC));
    EXPECT_EQ(map->root(kDriveC), "/");
    // Counting catches a drive that was mapped though no entry asked for it, which the look-ups of
    // the expected drives below would miss. For "A=/;Z=<b>" the count must be 2.
    int mapped_count = 0;
    for (int drive = 0; drive < kDriveCount; ++drive) {
      if (drive != kDriveC && map->exists(drive)) ++mapped_count;
    }
    EXPECT_EQ(mapped_count, static_cast<int>(c.mapped.size())) << c.value;
    for (const auto& [drive, root] : c.mapped) {
      ASSERT_TRUE(map->exists(drive)) << c.value << " drive " << drive;
      EXPECT_EQ(map->root(drive), root) << c.value;
    }
  }
}

TEST(PosixDriveMap, RejectsMalformedEntriesNamingThem) {
  ScratchDir scratch;
  const std::string dir = scratch.path() + "/dir";
  const std::string file = scratch.path() + "/file";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  write_file(file, "x");

  struct Case {
    std::string value;
    std::string bad_entry;  // as the message must quote it
  };
  // A good entry does not save a bad one after it: the whole value is refused. C cannot be given
  // in either case, and a second D is refused even when spelled "d" with another root. In the
  // message a newline or NUL appears as a backslash, x and two hex digits, while the byte C4 is
  // expected unchanged.
  const Case cases[] = {
      {"D" + dir, "D" + dir},
      {"D=" + dir + ";E", "E"},
      {"DE=" + dir, "DE=" + dir},
      {"=" + dir, "=" + dir},
      {"1=" + dir, "1=" + dir},
      {"\xC4=" + dir, "\xC4=" + dir},
      {"C=" + dir, "C=" + dir},
      {"c=" + dir, "c=" + dir},
      {"D=" + dir + ";d=/", "d=/"},
      {"D=", "D="},
      {"D=relative/path", "D=relative/path"},
      {"D=" + dir + "/missing", "D=" + dir + "/missing"},
      {"D=" + file, "D=" + file},
      {"D=" + dir + ";E=" + dir + "\n", "E=" + dir + "\\x0A"},
      // A NUL ends the path for the host: what is left of it must not count.
      {"D=" + dir + std::string(1, '\0') + "/x", "D=" + dir + "\\x00/x"},
  };
  for (const Case& c : cases) {
    std::string message;
    std::optional<DriveMap> map = DriveMap::parse(c.value, message);
    EXPECT_FALSE(map.has_value()) << c.value;
    EXPECT_NE(message.find("MIGRA_DRIVES"), std::string::npos) << message;
    // The quotes are part of the search, so a message that quoted the whole value would not pass:
    // for "D=<dir>;E" it must contain "E" in quotes, by itself.
    EXPECT_NE(message.find("\"" + c.bad_entry + "\""), std::string::npos)
        << "value " << c.value << " message " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// ---------------------------------------------------------------- lookup

std::vector<std::string> make_entries(const ScratchDir& scratch,
                                      const std::vector<std::string>& names) {
  for (const std::string& name : names) write_file(scratch.file(name), name);
  return names;
}

TEST(PosixFindEntry, FindsAnyCaseWithExactMatchFirstThenByteOrder) {
  struct Case {
    std::vector<std::string> entries;
    std::string name;
    std::optional<std::string> expected;
  };
  // Several entries here differ only in case, so the scratch directory must be on a file system
  // that keeps them apart. For "kIVOTA.DAT" no entry is spelled exactly so, and the first in byte
  // order wins: "KIVOTA.DAT" precedes "Kivota.Dat" because I (0x49) sorts before i (0x69). The
  // bracket and at-sign cases catch folding done by flipping bit 0x20, which would make [ (0x5B)
  // equal { (0x7B).
  const Case cases[] = {
      {{"kivota.dat"}, "KIVOTA.DAT", "kivota.dat"},
      {{"kivota.dat"}, "Kivota.Dat", "kivota.dat"},
      {{"kivota.dat", "KIVOTA.DAT", "Kivota.Dat"}, "Kivota.Dat", "Kivota.Dat"},
      {{"kivota.dat", "KIVOTA.DAT", "Kivota.Dat"}, "kIVOTA.DAT", "KIVOTA.DAT"},
      {{"kivota.dat", "Kivota.Dat"}, "KIVOTA.DAT", "Kivota.Dat"},
      {{"kivota.dat", "kIvota.dat"}, "KIVOTA.DAT", "kIvota.dat"},
      {{"kivota.dat"}, "kivota.da", std::nullopt},
      {{"kivota.dat"}, "kivota.dat ", std::nullopt},
      // Only a-z and A-Z fold; other bytes match only themselves.
      {{"\xE4nder"}, "\xC4NDER", std::nullopt},
      {{"\xE4nder"}, "\xE4NDER", "\xE4nder"},
      {{"a[b"}, "A{B", std::nullopt},
      {{"a@b"}, "A`B", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new directory per case, or entries left by an earlier case could answer this one.
    ScratchDir scratch;
    make_entries(scratch, c.entries);
    Result<std::optional<Bytes>> found = find_entry(scratch.path(), c.name);
    ASSERT_TRUE(found.ok()) << c.name;
    EXPECT_EQ(found.value(), c.expected) << c.name;
  }
}

TEST(PosixFindEntry, ReportsAMissingDirectory) {
  ScratchDir scratch;
  // A missing directory is an error, whereas a missing name in a directory that exists is a
  // success holding nullopt.
  Result<std::optional<Bytes>> found = find_entry(scratch.file("none"), "x");
  EXPECT_EQ(found.error(), DosError::kPathNotFound);
}

// ---------------------------------------------------------------- paths

// D: is a scratch directory holding:
//   Data/  Data/Sub/  Data/File.txt  Top.txt  "Blank "/
class PosixPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    ASSERT_EQ(mkdir((root_ + "/Data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Data/Sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/Blank ").c_str(), 0755), 0);
    write_file(root_ + "/Data/File.txt", "f");
    write_file(root_ + "/Top.txt", "t");
    std::string message;
    std::optional<DriveMap> map = DriveMap::parse("D=" + root_, message);
    // A fatal failure in SetUp keeps the test body from running, so resolver() can dereference the
    // optional unchecked.
    ASSERT_TRUE(map.has_value()) << message;
    resolver_.emplace(*map, DriveTable::host_working_directory(), false);
  }

  DriveTable& resolver() { return *resolver_; }

  // The scratch path as a DOS path on C:, with backslashes.
  std::string c_path(bool upper) const {
    // A root of "/tmp/s" becomes "C:\tmp\s", or "C:\TMP\S" when upper is set. The root begins with
    // a slash, so the result is a full path and C's current directory plays no part.
    std::string out = "C:";
    for (char ch : root_) out += ch == '/' ? '\\' : ch;
    if (upper) {
      for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
    }
    return out;
  }

  ScratchDir scratch_;
  std::string root_;
  // Optional because a DriveTable needs the map, which SetUp can parse only once the root is
  // known.
  std::optional<DriveTable> resolver_;
};

TEST_F(PosixPathTest, ReadsDosPathsAgainstTheDrives) {
  struct Case {
    std::vector<Bytes> d_directory;  // D:'s current directory
    std::string path;
    std::string host;  // below D:'s root
    bool exists;
  };
  // A ".." at the root stays there, so three of them from Data\Sub still reach Top.txt. It also
  // cancels the name before it without that name having to exist, as in "Missing\..". Only the
  // last name may be absent, giving success with exists false. A trailing blank counts: "blank "
  // finds "Blank ", but "Blank" finds nothing.
  const Case cases[] = {
      {{}, "D:\\Data\\File.txt", "/Data/File.txt", true},
      {{}, "d:/data/file.TXT", "/Data/File.txt", true},
      {{}, "D:\\DATA/sub\\", "/Data/Sub", true},
      {{}, "D:Data\\Sub\\..\\File.txt", "/Data/File.txt", true},
      {{}, "D:.\\Data\\.\\File.txt", "/Data/File.txt", true},
      {{}, "D:\\..\\..\\Top.txt", "/Top.txt", true},
      {{}, "D:\\Data\\..\\..\\..", "", true},
      {{}, "D:\\", "", true},
      {{}, "D:\\Missing\\..\\Top.txt", "/Top.txt", true},
      {{}, "D:\\Data\\New.Txt", "/Data/New.Txt", false},
      {{}, "D:\\blank \\", "/Blank ", true},
      {{}, "D:\\Blank", "/Blank", false},
      {{"Data"}, "D:File.txt", "/Data/File.txt", true},
      {{"Data"}, "D:..\\Top.txt", "/Top.txt", true},
      {{"Data"}, "D:\\Top.txt", "/Top.txt", true},
      {{"Data"}, "D:.", "/Data", true},
      {{"Data", "Sub"}, "d:..\\..\\..\\top.txt", "/Top.txt", true},
  };
  for (const Case& c : cases) {
    // The table outlives the case, so the directory is set even when empty (the root); otherwise
    // the previous case's would carry over.
    ASSERT_EQ(resolver().set_current_directory(kDriveD, c.d_directory), DosError::kNone);
    Result<ResolvedPath> resolved = resolver().resolve(c.path);
    ASSERT_TRUE(resolved.ok()) << c.path << " error " << static_cast<int>(resolved.error());
    const ResolvedPath& entry = resolved.value();
    EXPECT_EQ(entry.drive, kDriveD) << c.path;
    EXPECT_TRUE(entry.named) << c.path;
    EXPECT_EQ(entry.host_path, root_ + c.host) << c.path;
    EXPECT_EQ(entry.exists, c.exists) << c.path;
    const size_t slash = entry.host_path.rfind('/');
    // The root is skipped because its host path is the scratch directory itself, whose last part
    // is no name on D.
    if (!c.host.empty()) {
      EXPECT_EQ(entry.host_parent, entry.host_path.substr(0, slash)) << c.path;
      EXPECT_EQ(entry.name(), entry.host_path.substr(slash + 1)) << c.path;
    }
  }
}

TEST_F(PosixPathTest, ReportsWhatCannotBeFound) {
  struct Case {
    std::string path;
    DosError expected;
  };
  // The s suffix keeps the NUL in the string. Without it "D:\Top.txt\0" would end at the NUL and
  // name a file that exists, and the case would test nothing.
  const Case cases[] = {
      {"D:\\Missing\\x.txt", DosError::kPathNotFound},
      {"D:\\Top.txt\\x.txt", DosError::kPathNotFound},
      {"D:\\Data\\File.txt\\", DosError::kNone},  // a trailing separator is ignored
      {"D:\\Blank\\x", DosError::kPathNotFound},
      {"Q:\\Data", DosError::kInvalidDrive},
      {"e:x", DosError::kInvalidDrive},
      {"D:\\Data\0\\File.txt"s, DosError::kPathNotFound},
      {"D:\\Top.txt\0"s, DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    Result<ResolvedPath> resolved = resolver().resolve(c.path);
    // A success reports kNone as its error, which is what the trailing separator case relies on.
    EXPECT_EQ(resolved.error(), c.expected) << c.path;
  }
}

TEST_F(PosixPathTest, CaseOfTheDiskIsKeptAndNewNamesAsGiven) {
  Result<ResolvedPath> resolved = resolver().resolve("d:\\DATA\\sub\\NeW.dAt");
  ASSERT_TRUE(resolved.ok());
  // Data and Sub take the disk's spelling; the last name matches no entry and keeps the caller's.
  EXPECT_EQ(resolved.value().components, (std::vector<Bytes>{"Data", "Sub", "NeW.dAt"}));
  EXPECT_FALSE(resolved.value().exists);
}

TEST_F(PosixPathTest, ABareDriveOrEmptyPathHasNoName) {
  // Nothing follows the drive here. "D:\" and "D:." do count as named, as the table of
  // ReadsDosPathsAgainstTheDrives expects.
  for (const std::string path : {"", "D:", "d:"}) {
    Result<ResolvedPath> resolved = resolver().resolve(path);
    ASSERT_TRUE(resolved.ok()) << path;
    EXPECT_FALSE(resolved.value().named) << path;
  }
}

TEST_F(PosixPathTest, DriveCIsTheHostRootWhateverTheCase) {
  for (bool upper : {false, true}) {
    Result<ResolvedPath> resolved = resolver().resolve(c_path(upper) + "\\data\\FILE.TXT");
    ASSERT_TRUE(resolved.ok()) << c_path(upper);
    EXPECT_EQ(resolved.value().drive, kDriveC);
    EXPECT_EQ(resolved.value().host_path, root_ + "/Data/File.txt");
    EXPECT_TRUE(resolved.value().exists);
  }
}

TEST_F(PosixPathTest, RelativePathsStartAtTheCurrentDrivesDirectory) {
  // Setting D's directory does not make D current: the relative name below is still read on C
  // until select_drive.
  ASSERT_EQ(resolver().set_current_directory(kDriveD, {"Data"}), DosError::kNone);
  // C: is current: a relative path is read on C:, from the host's directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  Result<ResolvedPath> on_c = resolver().resolve("some-name");
  ASSERT_TRUE(on_c.ok());
  EXPECT_EQ(on_c.value().drive, kDriveC);
  EXPECT_EQ(on_c.value().host_path,
            std::string(cwd) == "/" ? "/some-name" : std::string(cwd) + "/some-name");

  resolver().select_drive(kDriveD);
  ASSERT_EQ(resolver().current_drive(), kDriveD);
  Result<ResolvedPath> on_d = resolver().resolve("sub\\..\\file.txt");
  ASSERT_TRUE(on_d.ok());
  EXPECT_EQ(on_d.value().drive, kDriveD);
  EXPECT_EQ(on_d.value().host_path, root_ + "/Data/File.txt");
}

TEST_F(PosixPathTest, ACurrentDirectoryThatVanishedIsAMissingPath) {
  ASSERT_EQ(resolver().set_current_directory(kDriveD, {"Data", "Sub"}), DosError::kNone);
  ASSERT_EQ(rmdir((root_ + "/Data/Sub").c_str()), 0);
  // "D:x" needs Sub as its parent, which is gone. In the next path ".." cancels Sub before the
  // disk is asked, leaving Data, which still exists.
  EXPECT_EQ(resolver().resolve("D:x").error(), DosError::kPathNotFound);
  EXPECT_TRUE(resolver().resolve("D:..\\File.txt").ok());
}

// Held, one listing of each directory answers the look-ups of names in any
// case: what comes in another case meanwhile is seen once the hold ends, a
// name spelled as on the disk at once.
TEST_F(PosixPathTest, AHeldListingAnswersOneDecisionsLookUps) {
  HeldListings& listings = resolver().listings();
  // Gives the path below D's root, or "-" both for an error and for a name that does not exist.
  auto found = [&](const std::string& path) {
    Result<ResolvedPath> r = resolver().resolve(path);
    return r.ok() && r.value().exists ? r.value().host_path.substr(root_.size()) : "-";
  };
  auto count = [&](const std::string& name) {
    // Passing the table's own listings makes the count read the same held listing as resolve does.
    const Result<int> n = count_entries(root_, name, &listings);
    return n.ok() ? n.value() : -1;
  };
  listings.hold();
  // This look-up takes the root's listing, so it must come before the files are written; otherwise
  // the listing would already contain them.
  EXPECT_EQ(found("D:\\TOP.TXT"), "/Top.txt");
  write_file(root_ + "/New.txt", "n");
  write_file(root_ + "/top.TXT", "t");
  write_file(root_ + "/Data/Late.txt", "l");
  EXPECT_EQ(found("D:\\NEW.TXT"), "-");
  EXPECT_EQ(found("D:\\New.txt"), "/New.txt");
  // Only Top.txt was there when the listing was taken. After the release top.TXT is counted too,
  // making 2.
  EXPECT_EQ(count("TOP.TXT"), 1);
  // Another directory has a listing of its own, taken at its first look-up.
  EXPECT_EQ(found("D:\\DATA\\LATE.TXT"), "/Data/Late.txt");
  listings.release();
  EXPECT_EQ(found("D:\\NEW.TXT"), "/New.txt");
  EXPECT_EQ(count("TOP.TXT"), 2);
  // Not held, every look-up lists afresh.
  write_file(root_ + "/Newer.txt", "n");
  EXPECT_EQ(found("D:\\NEWER.TXT"), "/Newer.txt");
}

// A working directory that cannot be read is not the root: it stays unknown,
// and so does every relative name on C:, until C: is given a directory.
TEST(PosixHostDirectory, AWorkingDirectoryThatCannotBeReadStaysUnknown) {
  ScratchDir scratch;
  const std::string gone = scratch.path() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  testing::KeptWorkingDirectory kept;
  ASSERT_EQ(chdir(gone.c_str()), 0);
  // Removing the directory the process stands in is what makes its working directory unreadable.
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  Result<std::vector<Bytes>> working = DriveTable::host_working_directory();
  EXPECT_EQ(working.error(), DosError::kPathNotFound);

  std::string message;
  std::optional<DriveMap> map = DriveMap::parse("D=" + scratch.path(), message);
  ASSERT_TRUE(map.has_value()) << message;
  // The failed result is handed over as it is, so the table carries C's directory as an error
  // instead of refusing to be built.
  DriveTable resolver(*map, working);
  EXPECT_EQ(resolver.current_directory(kDriveC).error(), DosError::kPathNotFound);
  EXPECT_EQ(resolver.resolve("KIVOTA.DAT").error(), DosError::kPathNotFound);
  EXPECT_EQ(resolver.resolve("C:KIVOTA.DAT").error(), DosError::kPathNotFound);
  EXPECT_EQ(resolver.resolve(".").error(), DosError::kPathNotFound);
  // A full path needs no current directory, so C's root stays reachable, as does D just below.
  EXPECT_EQ(resolver.resolve("C:\\").value().host_path, "/");
  write_file(scratch.path() + "/x", "x");
  EXPECT_EQ(resolver.resolve("D:x").value().host_path, scratch.path() + "/x");
  // Coming back to C: does not put the host in the root: it stays where it
  // was.
  resolver.select_drive(3);
  // Selecting D moved the process into D's root. With C's directory unknown there is nowhere to
  // go, so the process stays there.
  resolver.select_drive(kDriveC);
  char now[4096], d_root[4096];
  ASSERT_NE(getcwd(now, sizeof now), nullptr);
  // getcwd returns a path without symbolic links, so the scratch path is resolved before the two
  // are compared.
  ASSERT_NE(realpath(scratch.path().c_str(), d_root), nullptr);
  EXPECT_STREQ(now, d_root);
  // A directory given in full is known from then on.
  EXPECT_EQ(resolver.set_current_directory(kDriveC, {}), DosError::kNone);
  EXPECT_EQ(resolver.current_directory(kDriveC).value(), "");
  EXPECT_EQ(resolver.resolve("tmp").value().host_path, "/tmp");
}

TEST(PosixHostDirectory, IsTheWorkingDirectoryAsComponents) {
  ScratchDir scratch;
  const std::string dir = scratch.path() + "/back\\slash";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const Result<std::vector<Bytes>> working = [&] {
    // The result is built before kept is destroyed at the end of the lambda, so the directory
    // change does not reach past the reading.
    testing::KeptWorkingDirectory kept;
    EXPECT_EQ(chdir(dir.c_str()), 0);
    return DriveTable::host_working_directory();
  }();
  ASSERT_TRUE(working.ok());
  const std::vector<Bytes>& components = working.value();
  ASSERT_FALSE(components.empty());
  // A backslash separates names in a DOS path, but here it is part of one host name and must not
  // split the component.
  EXPECT_EQ(components.back(), "back\\slash");
  std::string rebuilt;
  for (const Bytes& name : components) rebuilt += "/" + name;
  char real[4096];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_EQ(rebuilt, real);
}

}  // namespace
}  // namespace migra::posix
