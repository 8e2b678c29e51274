/*
 * Checks the DOS-style file calls of the POSIX host against what really lies on disk: a test
 * opens, writes or replaces through a path such as D:\KIVOTA.DAT, then looks at the result with
 * plain POSIX calls. The fixture builds a host over a scratch directory, and fs() picks the file
 * system under test, so the same bodies serve both kinds of temporary file in the replacement
 * tests. A replacement is opened, written through its handle, and then either committed or let go.
 * Handle and size limits are set in forked children, which report back by exit status, so the test
 * process keeps its own.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/posix_test_host.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_copy.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using namespace std::string_literals;

using migra::testing::path_exists;
using migra::testing::read_file;
using migra::testing::ScratchDir;
using migra::testing::write_file;

// Gives the names sorted, since readdir promises no order and the tests compare whole lists. Dot
// files are kept, which is what lets a leftover temporary show up. A directory that can't be
// opened gives an empty list, the same as an empty one.
std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat, so for a symbolic link it tells the mode of the link, not of its target. The mask
// 07777 drops the file type but keeps the set-user, set-group and sticky bits along with the nine
// permission bits.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A host whose D: is a scratch directory. The working directory and the file
// mode mask of the test process are put back afterwards.
class PosixFilesTest : public ::testing::Test {
 protected:
  // The known mask 022 is set and root_ is filled in before make_host() runs. A test that wants
  // another mask follows the same order: umask first, then make_host() again.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    saved_umask_ = umask(022);
    root_ = scratch_.path();
    make_host();
  }
  // The host goes first, while the scratch directory still exists: scratch_ is a member and
  // outlives this call. The mask is put back before the chdir, because a failed ASSERT returns at
  // once and would skip whatever follows it.
  void TearDown() override {
    drop_host();
    umask(saved_umask_);
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
  }

  // May be called again in the middle of a test, but handles and replacements taken from the old
  // host must not be used afterwards. The second file system is made only for the named kind and
  // works on the drives of host_, so the host has to exist first.
  void make_host() {
    drop_host();
    host_ = testing::make_posix_test_host(root_, testing::StartDrive::kC);
    if (temporaries_ == PosixFileSystem::Temporaries::kNamed) {
      named_ = std::make_unique<PosixFileSystem>(host_->drives(), temporaries_);
    }
  }
  // Drops the host with its file system, and whatever is still open on it.
  void drop_host() {
    // named_ was built on the drives of host_, so it has to go before them.
    named_.reset();
    host_.reset();
  }

  // The host's file system, or one that makes named temporary files.
  FileSystem& fs() { return named_ ? *named_ : host_->files(); }

  // Reads until a count of zero, which is how the end of the file shows. A failed read is recorded
  // and also ends the loop, so value() is not asked of an error and the loop can't run forever.
  std::string read_all(HostHandle h) {
    std::string out;
    // With 7 bytes, a content of 14 bytes fills the buffer twice, and the end is only seen by a
    // further read that gives 0.
    uint8_t buf[7];  // small on purpose: reads in several pieces
    for (;;) {
      Result<size_t> got = fs().read(h, buf, sizeof buf);
      EXPECT_TRUE(got.ok());
      if (!got.ok() || got.value() == 0) break;
      out.append(reinterpret_cast<const char*>(buf), got.value());
    }
    return out;
  }

  // Expects a single write to take everything, so it suits only targets with room. A failing
  // ASSERT leaves this helper alone: the calling test goes on, with the failure recorded.
  void write_all(HostHandle h, const std::string& bytes) {
    Result<size_t> put =
        fs().write(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(put.ok());
    ASSERT_EQ(put.value(), bytes.size());
  }

  ScratchDir scratch_;
  std::string root_;
  std::string saved_cwd_;
  mode_t saved_umask_ = 022;
  std::unique_ptr<PosixHost> host_;
  PosixFileSystem::Temporaries temporaries_ = PosixFileSystem::Temporaries::kUnnamedWherePossible;
  std::unique_ptr<PosixFileSystem> named_;
};

// ---------------------------------------------------------------- open, read, write

TEST_F(PosixFilesTest, ReadsAnExistingFileByAnyCaseOfItsName) {
  // The length 14 is given because the text holds a zero byte, at which the plain constructor
  // would stop after 6. The bytes around it are ones that a text mode might change or take for the
  // end: CR LF, 0x1A, and two above 0x7F.
  const std::string bytes("line\r\n\0\x1A\xFF\x80 end", 14);
  write_file(root_ + "/kivota.dat", bytes);
  for (const char* name : {"D:\\KIVOTA.DAT", "d:/Kivota.Dat", "D:kivota.dat"}) {
    Result<HostHandle> h = fs().open_read(name);
    ASSERT_TRUE(h.ok()) << name;
    EXPECT_EQ(read_all(h.value()), bytes) << name;
    EXPECT_EQ(fs().close(h.value()), DosError::kNone);
  }
}

// A file larger than what one read takes from the host comes whole through
// reads of any size, and a copy of the rest after some reads starts where
// they stopped.
TEST_F(PosixFilesTest, ReadsInPiecesAndACopyOfTheRestSeeEveryByteOnce) {
  std::string bytes(200000, '\0');
  // The multiplication alone repeats every 256 bytes. The i / 977 term shifts the pattern slowly,
  // so a lost or doubled block shows: byte 0 is 0, while byte 1024 is 0 + 1 = 1. The cast keeps
  // the low eight bits.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 977);
  write_file(root_ + "/big.dat", bytes);
  // The sizes run from a single byte to more than 64 KiB. Only 1 divides the rest evenly among the
  // extremes: 65536 goes three times into 200000 and leaves 3392, and 70000 goes twice and leaves
  // 60000, so short last reads are covered too.
  for (size_t piece : {size_t{1}, size_t{512}, size_t{65536}, size_t{70000}}) {
    SCOPED_TRACE(piece);
    Result<HostHandle> h = fs().open_read("D:\\BIG.DAT");
    ASSERT_TRUE(h.ok());
    std::string got;
    std::vector<uint8_t> buf(piece);
    for (;;) {
      Result<size_t> n = fs().read(h.value(), buf.data(), buf.size());
      ASSERT_TRUE(n.ok());
      if (n.value() == 0) break;
      got.append(reinterpret_cast<const char*>(buf.data()), n.value());
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(fs().close(h.value()), DosError::kNone);
  }
  Result<HostHandle> in = fs().open_read("D:\\BIG.DAT");
  ASSERT_TRUE(in.ok());
  uint8_t head[1000];
  // These 1000 bytes move the reading position of the caller. The copy must go on from there, even
  // if more than that has already been taken from the host, so it counts 200000 - 1000 = 199000
  // bytes.
  ASSERT_EQ(fs().read(in.value(), head, sizeof head).value(), sizeof head);
  Result<HostHandle> out = fs().open_write("D:\\REST.DAT");
  ASSERT_TRUE(out.ok());
  Result<uint64_t> copied = PosixCopies(host_->posix_files()).copy_rest(in.value(), out.value());
  ASSERT_TRUE(copied.ok());
  EXPECT_EQ(copied.value(), bytes.size() - sizeof head);
  EXPECT_EQ(fs().close(in.value()), DosError::kNone);
  EXPECT_EQ(fs().close(out.value()), DosError::kNone);
  EXPECT_EQ(read_file(root_ + "/REST.DAT"), bytes.substr(sizeof head));
}

// Whole reads into one buffer, as the backup's looks make them: each holds
// exactly its file, whatever the buffer held before (a longer file, a
// shorter one, nothing), and one that fails holds nothing.
TEST_F(PosixFilesTest, WholeReadsIntoOneBufferHoldExactlyTheirFile) {
  std::string big(100000, 'b');
  // A zero as the very last byte would be lost if the length were ever found by looking for a
  // terminator.
  big[99999] = '\0';
  write_file(root_ + "/big.dat", big);
  write_file(root_ + "/small.dat", "small\r\n");
  write_file(root_ + "/empty.dat", "");
  ASSERT_EQ(mkdir((root_ + "/dir").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: the read fails with `error`
    DosError error;
  };
  // The order matters, since each case starts with what the one before left in the buffer: short
  // to long, long to short, then to empty and back. Both failing cases come right after the long
  // file, so a failure that kept the old bytes would be seen.
  const Case cases[] = {
      {"D:\\SMALL.DAT", "small\r\n", DosError::kNone},
      {"D:\\BIG.DAT", big, DosError::kNone},
      {"D:\\SMALL.DAT", "small\r\n", DosError::kNone},
      {"D:\\EMPTY.DAT", "", DosError::kNone},
      {"D:\\BIG.DAT", big, DosError::kNone},
      {"D:\\MISSING.DAT", std::nullopt, DosError::kFileNotFound},
      {"D:\\BIG.DAT", big, DosError::kNone},
      {"D:\\DIR", std::nullopt, DosError::kAccessDenied},
  };
  // Declared outside the loop on purpose: a fresh buffer for each case would hide leftovers.
  Bytes contents;
  for (const Case& c : cases) {
    Result<FileIdentity> read = fs().read_whole(c.name, contents);
    if (c.bytes) {
      ASSERT_TRUE(read.ok()) << c.name;
      EXPECT_EQ(contents, *c.bytes) << c.name;
    } else {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
      EXPECT_EQ(contents, "") << c.name;
    }
  }
}

TEST_F(PosixFilesTest, WritingCreatesTheNameAsGivenWithTheUsualMode) {
  for (mode_t mask : {mode_t{022}, mode_t{027}}) {
    // The mask is changed before the host is built again, the order SetUp() uses as well. A new
    // file then gets 0666 without the masked bits: 0644 under 022 and 0640 under 027.
    umask(mask);
    make_host();
    const std::string name = mask == 022 ? "New.Dat" : "Other.DAT";
    Result<HostHandle> h = fs().open_write("D:\\" + name);
    ASSERT_TRUE(h.ok());
    write_all(h.value(), "abc");
    EXPECT_EQ(fs().close(h.value()), DosError::kNone);
    EXPECT_EQ(read_file(root_ + "/" + name), "abc");
    EXPECT_EQ(mode_of(root_ + "/" + name), 0666 & ~mask);
  }
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"New.Dat", "Other.DAT"}));
}

TEST_F(PosixFilesTest, WritingAnExistingFileKeepsItsNameAndDoesNotShortenIt) {
  write_file(root_ + "/kivota.dat", "abcdef");
  Result<HostHandle> h = fs().open_write("D:\\KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  write_all(h.value(), "XY");
  // Read while the handle is still open, so the bytes must reach the file at the write and not
  // only at the close. Two bytes are overwritten from the start and the other four stay.
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "XYcdef");
  // Cuts at the current position, not at zero: after the two bytes of "XY" the position is 2, so
  // "cdef" goes.
  EXPECT_EQ(fs().truncate(h.value()), DosError::kNone);
  EXPECT_EQ(fs().close(h.value()), DosError::kNone);
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "XY");
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
}

// The position right after opening is 0, so a cut with nothing written leaves no bytes. Opening
// alone does not empty the file.
TEST_F(PosixFilesTest, CuttingAtTheStartEmptiesTheFile) {
  write_file(root_ + "/f", "abcdef");
  Result<HostHandle> h = fs().open_write("D:\\F");
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(fs().truncate(h.value()), DosError::kNone);
  EXPECT_EQ(fs().close(h.value()), DosError::kNone);
  EXPECT_EQ(read_file(root_ + "/f"), "");
}

TEST_F(PosixFilesTest, CuttingIsRefusedOnAReadHandleAndHarmlessOnADevice) {
  write_file(root_ + "/f", "abc");
  Result<HostHandle> r = fs().open_read("D:\\f");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fs().truncate(r.value()), DosError::kAccessDenied);
  EXPECT_EQ(fs().close(r.value()), DosError::kNone);
  EXPECT_EQ(read_file(root_ + "/f"), "abc");

  // C: reaches the real root directory here, so this is the null device of the system. It has no
  // length to cut, and the call must still report success.
  Result<HostHandle> null = fs().open_write("C:\\dev\\null");
  ASSERT_TRUE(null.ok());
  EXPECT_EQ(fs().truncate(null.value()), DosError::kNone);
  EXPECT_EQ(fs().close(null.value()), DosError::kNone);
}

TEST_F(PosixFilesTest, OpenFailuresComeFromTheHostsConditions) {
  ASSERT_EQ(mkdir((root_ + "/Dir").c_str(), 0755), 0);
  write_file(root_ + "/file.txt", "x");
  struct Case {
    std::string path;
    DosError read_error;
    DosError write_error;
  };
  // An existing directory is refused with access denied, with or without a trailing backslash,
  // while a missing directory or a file used as one gives path not found. A path with nothing
  // after the drive counts as a file not found. The s suffix on the last path keeps its zero byte
  // in the string; without it the path would name the existing file.txt and open.
  const Case cases[] = {
      {"D:\\missing.txt", DosError::kFileNotFound, DosError::kNone},
      {"D:\\Missing\\file.txt", DosError::kPathNotFound, DosError::kPathNotFound},
      {"D:\\file.txt\\x", DosError::kPathNotFound, DosError::kPathNotFound},
      {"D:\\dir", DosError::kAccessDenied, DosError::kAccessDenied},
      {"D:\\DIR\\", DosError::kAccessDenied, DosError::kAccessDenied},
      {"D:\\", DosError::kAccessDenied, DosError::kAccessDenied},
      {"D:.", DosError::kAccessDenied, DosError::kAccessDenied},
      {"Q:\\file.txt", DosError::kInvalidDrive, DosError::kInvalidDrive},
      {"", DosError::kFileNotFound, DosError::kFileNotFound},
      {"D:", DosError::kFileNotFound, DosError::kFileNotFound},
      {"D:\\file.txt\0"s, DosError::kPathNotFound, DosError::kPathNotFound},
  };
  for (const Case& c : cases) {
    // Reading comes before writing because the write creates missing.txt; the other way round the
    // read would find it. For a result that is ok, error() gives kNone, which is what the write
    // column expects there.
    Result<HostHandle> r = fs().open_read(c.path);
    EXPECT_EQ(r.error(), c.read_error) << "read " << c.path;
    if (r.ok()) {
      EXPECT_EQ(fs().close(r.value()), DosError::kNone);
    }
    Result<HostHandle> w = fs().open_write(c.path);
    EXPECT_EQ(w.error(), c.write_error) << "write " << c.path;
    if (w.ok()) {
      EXPECT_EQ(fs().close(w.value()), DosError::kNone);
    }
  }
  // Only the one missing file was created; the directory was not touched.
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"Dir", "file.txt", "missing.txt"}));
  EXPECT_TRUE(list_dir(root_ + "/Dir").empty());
}

// The full device of Linux opens normally and refuses each write for lack of space, so the error
// can be tested without filling a disk. Closing after the failed write still succeeds.
TEST_F(PosixFilesTest, AFullDeviceTakesNothing) {
  Result<HostHandle> h = fs().open_write("C:\\DEV\\FULL");
  ASSERT_TRUE(h.ok());
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(fs().write(h.value(), bytes, sizeof bytes).error(), DosError::kDiskFull);
  EXPECT_EQ(fs().close(h.value()), DosError::kNone);
}

TEST_F(PosixFilesTest, AClosedHandleIsInvalid) {
  write_file(root_ + "/f", "abc");
  Result<HostHandle> h = fs().open_read("D:\\f");
  ASSERT_TRUE(h.ok());
  // Nothing is opened after this close, so the number can't have been handed out again and the
  // three calls below really meet a dead handle.
  ASSERT_EQ(fs().close(h.value()), DosError::kNone);
  uint8_t buf[4];
  EXPECT_EQ(fs().read(h.value(), buf, sizeof buf).error(), DosError::kInvalidHandle);
  EXPECT_EQ(fs().write(h.value(), buf, sizeof buf).error(), DosError::kInvalidHandle);
  EXPECT_EQ(fs().close(h.value()), DosError::kInvalidHandle);
}

// Runs `body` in a child process and returns its exit status (-1 when it did
// not exit normally).
template <class Body>
int in_child(Body body) {
  // The child works on a copy of the fixture, and limits or signal settings made there end with
  // it. It leaves through _exit, so no destructors run and the scratch directory is not cleaned up
  // under the parent. An ASSERT in the child would not reach the parent's results, so bodies
  // return a distinct number for each step that failed, and 0 for success.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixFilesTest, AFileLimitShowsAsAShortCountThenDiskFull) {
  // A file may not grow past RLIMIT_FSIZE: the host's own "no more room".
  int status = in_child([&] {
    // Going past the size limit raises SIGXFSZ, which would end the child. With the signal
    // ignored, the write itself reports the failure.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{10, 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    Result<HostHandle> h = fs().open_write("D:\\limited");
    if (!h.ok()) return 11;
    const uint8_t bytes[16] = {};
    // Only 10 of the 16 bytes fit, so the first write succeeds with a count of 10. The file then
    // stands at its limit, and the second write can place nothing and must fail rather than return
    // 0.
    Result<size_t> first = fs().write(h.value(), bytes, sizeof bytes);
    if (!first.ok() || first.value() != 10) return 12;
    Result<size_t> second = fs().write(h.value(), bytes, 4);
    if (second.error() != DosError::kDiskFull) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(root_ + "/limited").size(), 10u);
}

TEST_F(PosixFilesTest, RunningOutOfHandlesIsTooManyOpenFiles) {
  write_file(root_ + "/f", "abc");
  int status = in_child([&] {
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    // Each dup takes one more handle until the limit of 64 is reached. The errno check below makes
    // sure the loop ended for that reason, and not because handle 0 was closed.
    while (dup(0) >= 0) {
    }
    if (errno != EMFILE) return 11;
    if (fs().open_read("D:\\f").error() != DosError::kTooManyOpenFiles) return 12;
    if (fs().open_write("D:\\f").error() != DosError::kTooManyOpenFiles) return 13;
    // A missing name takes the same error as an existing one: running out of handles must not be
    // mistaken for a file that isn't there.
    if (fs().open_write("D:\\new").error() != DosError::kTooManyOpenFiles) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- replacement

std::vector<std::string> temporaries(const std::string& dir) {
  // Looks for the marker anywhere in the name, because a temporary begins with a dot and the name
  // of the file it will replace.
  std::vector<std::string> out;
  for (const std::string& name : list_dir(dir)) {
    if (name.find(".migra-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// The replacement tests run with both kinds of new file: unnamed until the
// commit where the file system allows it, and named temporary files, the
// fallback elsewhere.
class PosixReplacementTest : public PosixFilesTest,
                             public ::testing::WithParamInterface<PosixFileSystem::Temporaries> {
 protected:
  // The kind has to be set before the base SetUp(), whose make_host() reads it to decide whether
  // to build the named file system.
  void SetUp() override {
    temporaries_ = GetParam();
    PosixFilesTest::SetUp();
  }
  // The tests expect one visible temporary for each open replacement of the named kind and none
  // for the other. The zero holds where the file system of the scratch directory allows unnamed
  // files.
  bool named() const { return GetParam() == PosixFileSystem::Temporaries::kNamed; }
  // The temporary files that an open replacement shows in its directory.
  size_t shown() const { return named() ? 1 : 0; }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, PosixReplacementTest,
                         ::testing::Values(PosixFileSystem::Temporaries::kUnnamedWherePossible,
                                           PosixFileSystem::Temporaries::kNamed),
                         [](const ::testing::TestParamInfo<PosixFileSystem::Temporaries>& info) {
                           // This text becomes part of the test name, so it has to differ for the
                           // two kinds and hold only letters, digits or underscores.
                           return info.param == PosixFileSystem::Temporaries::kNamed ? "Named"
                                                                                     : "Unnamed";
                         });

TEST_P(PosixReplacementTest, ReplacementSwapsTheContentInOneStepUnderTheStoredName) {
  write_file(root_ + "/kivota.dat", "old contents");
  struct stat before;
  ASSERT_EQ(stat((root_ + "/kivota.dat").c_str(), &before), 0);
  // A second name of the old file shows that it is never rewritten in place.
  ASSERT_EQ(link((root_ + "/kivota.dat").c_str(), (root_ + "/other-link").c_str()), 0);

  Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  // Taken between opening and commit, the only time a temporary may be seen. Its name starts with
  // the stored name in its stored case, not with the upper-case name that was asked for; rfind
  // with position 0 tests for that prefix.
  std::vector<std::string> temps = temporaries(root_);
  ASSERT_EQ(temps.size(), shown());
  if (named()) {
    EXPECT_EQ(temps[0].rfind(".kivota.dat.migra-", 0), 0u) << temps[0];
    // Until the commit only the owner may read or write the new content, whatever mode the final
    // file will have.
    EXPECT_EQ(mode_of(root_ + "/" + temps[0]), 0600);
  }
  write_all(h.value()->handle(), "new");
  // Nothing written so far may show under the real name. The new content appears there only
  // through the commit.
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "old contents");

  EXPECT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "new");
  EXPECT_EQ(read_file(root_ + "/other-link"), "old contents");
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat", "other-link"}));
  struct stat after;
  ASSERT_EQ(stat((root_ + "/kivota.dat").c_str(), &after), 0);
  // The second link keeps the old file alive, so its inode number can't be used again and a
  // different number proves that the name now points to a new file.
  EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_P(PosixReplacementTest, ReplacementKeepsThePermissionBits) {
  // None of these equals the 0644 a new file would get under the mask 022, so a mode that was not
  // carried over would be noticed. The last two add the set-group and the sticky bit to 0640. The
  // file of the previous round is reused, so chmod sets the mode afresh each time.
  for (mode_t mode :
       {mode_t{0600}, mode_t{0640}, mode_t{0751}, mode_t{0604}, mode_t{02640}, mode_t{01640}}) {
    write_file(root_ + "/data", "old");
    ASSERT_EQ(chmod((root_ + "/data").c_str(), mode), 0);
    Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\DATA");
    ASSERT_TRUE(h.ok()) << std::oct << mode;
    write_all(h.value()->handle(), "new");
    ASSERT_EQ(h.value()->commit(), DosError::kNone);
    EXPECT_EQ(mode_of(root_ + "/data"), mode);
    EXPECT_EQ(read_file(root_ + "/data"), "new");
  }
}

TEST_P(PosixReplacementTest, ReplacementKeepsTheOwnerWhenPrivileged) {
  // Under root a new file would belong to user 0, so finding 65534 afterwards shows that owner and
  // group were carried over.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  write_file(root_ + "/data", "old");
  ASSERT_EQ(chown((root_ + "/data").c_str(), 65534, 65534), 0);
  Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\data");
  ASSERT_TRUE(h.ok());
  write_all(h.value()->handle(), "new");
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  struct stat st;
  ASSERT_EQ(stat((root_ + "/data").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

TEST_P(PosixReplacementTest, ReplacingAMissingFileCreatesTheNameAsGiven) {
  // With no old file to take a mode from, the mask decides: 0666 without 027 is 0640. The host is
  // built again after the mask is changed.
  umask(027);
  make_host();
  Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\Kivota.Dat");
  ASSERT_TRUE(h.ok());
  // Holds for both kinds: a named temporary lies under its own name, so the final name stays free
  // until the commit.
  EXPECT_FALSE(path_exists(root_ + "/Kivota.Dat"));
  write_all(h.value()->handle(), "new");
  ASSERT_EQ(h.value()->commit(), DosError::kNone);
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"Kivota.Dat"}));
  EXPECT_EQ(read_file(root_ + "/Kivota.Dat"), "new");
  EXPECT_EQ(mode_of(root_ + "/Kivota.Dat"), 0640);
}

TEST_P(PosixReplacementTest, ReplacementThroughASymbolicLinkKeepsTheLink) {
  ASSERT_EQ(mkdir((root_ + "/store").c_str(), 0755), 0);
  write_file(root_ + "/store/real.dat", "old");
  ASSERT_EQ(chmod((root_ + "/store/real.dat").c_str(), 0640), 0);
  // Three ways to reach the same file: relative to the directory of the link, absolute, and with
  // dot segments. The content written includes the link text, so what an earlier round left in
  // real.dat can't pass for the new one.
  for (const std::string& link_text : {std::string("store/real.dat"), root_ + "/store/real.dat",
                                       std::string("./store/../store/real.dat")}) {
    ASSERT_EQ(symlink(link_text.c_str(), (root_ + "/KIVOTA.DAT").c_str()), 0);
    Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\kivota.dat");
    ASSERT_TRUE(h.ok()) << link_text;
    // The temporary file lies beside the final file, so the rename stays on
    // its file system.
    EXPECT_EQ(temporaries(root_ + "/store").size(), shown()) << link_text;
    write_all(h.value()->handle(), "new " + link_text);
    ASSERT_EQ(h.value()->commit(), DosError::kNone) << link_text;

    char target[4096];
    ssize_t n = readlink((root_ + "/KIVOTA.DAT").c_str(), target, sizeof target);
    ASSERT_GT(n, 0) << link_text;
    // readlink adds no terminating zero, so the string is built from the count. That the call
    // succeeds at all shows the name is still a link and was not replaced by a regular file.
    EXPECT_EQ(std::string(target, static_cast<size_t>(n)), link_text);
    EXPECT_EQ(read_file(root_ + "/store/real.dat"), "new " + link_text);
    EXPECT_EQ(mode_of(root_ + "/store/real.dat"), 0640);
    EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"KIVOTA.DAT", "store"}));
    EXPECT_EQ(list_dir(root_ + "/store"), (std::vector<std::string>{"real.dat"}));
    // The link must go so that the next round can make its own. The target stays and is replaced
    // again.
    ASSERT_EQ(unlink((root_ + "/KIVOTA.DAT").c_str()), 0);
  }
}

// A file synced by name (the backup, before the commit) must be there and be
// synced: a regular file is; anything else (missing, a directory, a FIFO with
// no writer, a drive that is not there) fails at once, without waiting, and
// is left as it was.
TEST_P(PosixReplacementTest, FilesToSyncFirstMustBeSynced) {
  write_file(root_ + "/kivota.OLD", "backup");
  ASSERT_EQ(mkdir((root_ + "/Dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((root_ + "/fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    bool syncs;
  } cases[] = {{"D:\\KIVOTA.OLD", true},
               {"D:\\MISSING", false},
               {"D:\\DIR", false},
               {"D:\\FIFO", false},
               {"Q:\\X", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares success with success: the cases say only whether the sync works, not which error a
    // failure gives.
    EXPECT_EQ(fs().sync_file(c.name) == DosError::kNone, c.syncs);
    EXPECT_EQ(read_file(root_ + "/kivota.OLD"), "backup");
  }
  EXPECT_EQ(testing::directory_entries(root_),
            std::set<std::string>({"kivota.OLD", "Dir", "fifo"}));
}

TEST_P(PosixReplacementTest, DiscardingLeavesTheOriginalAndNoTemporary) {
  write_file(root_ + "/kivota.dat", "old");
  Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\KIVOTA.DAT");
  ASSERT_TRUE(h.ok());
  // Noted before the reset, since the replacement can't be asked for its handle once it is gone.
  const HostHandle fd = h.value()->handle();
  write_all(fd, "new");
  // Destroying the object without a commit is how a replacement is given up. It closes the handle
  // and leaves no temporary behind.
  h.value().reset();
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "old");
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
  // The handle is gone with it.
  uint8_t byte = 0;
  EXPECT_EQ(fs().write(fd, &byte, 1).error(), DosError::kInvalidHandle);
}

// A replacement that goes out of scope uncommitted is discarded, on every
// way out of the code that holds it.
TEST_P(PosixReplacementTest, AReplacementLetGoIsDiscarded) {
  write_file(root_ + "/kivota.dat", "old");
  // The replacement belongs to the loop body, so each round ends by destroying it: first with
  // nothing written, then with three bytes written.
  for (int written = 0; written <= 1; ++written) {
    Result<std::unique_ptr<Replacement>> pending = fs().open_replacement("D:\\KIVOTA.DAT");
    ASSERT_TRUE(pending.ok());
    if (written) write_all(pending.value()->handle(), "new");
  }
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "old");
}

TEST_P(PosixReplacementTest, AFailedCommitRemovesTheTemporary) {
  write_file(root_ + "/kivota.dat", "old");
  Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\kivota.dat");
  ASSERT_TRUE(h.ok());
  write_all(h.value()->handle(), "new");
  // The target turns into a directory meanwhile: the rename must fail.
  ASSERT_EQ(unlink((root_ + "/kivota.dat").c_str()), 0);
  // A directory with a file in it can't be taken over by renaming a file onto it. The commit must
  // report this, leave the directory and its content alone, and clear away its own temporary while
  // the object still lives.
  ASSERT_EQ(mkdir((root_ + "/kivota.dat").c_str(), 0755), 0);
  write_file(root_ + "/kivota.dat/inside", "x");
  EXPECT_EQ(h.value()->commit(), DosError::kAccessDenied);
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
  EXPECT_EQ(list_dir(root_ + "/kivota.dat"), (std::vector<std::string>{"inside"}));
  // A replacement can be committed only once, even when that attempt failed. The second call
  // reports an invalid handle instead of trying again.
  EXPECT_EQ(h.value()->commit(), DosError::kInvalidHandle);
}

TEST_P(PosixReplacementTest, ReplacementIsRefusedWhereWritingWouldBe) {
  ASSERT_EQ(mkdir((root_ + "/Dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("Dir", (root_ + "/dirlink").c_str()), 0);
  struct Case {
    std::string path;
    DosError expected;
  };
  // The null device is refused here although open_write takes it: a replacement would put a new
  // file in the place of the device. A link to a directory is treated as the directory. A missing
  // last name would be created, but a missing directory on the way to it is an error.
  const Case cases[] = {
      {"D:\\dir", DosError::kAccessDenied},
      {"D:\\DIRLINK", DosError::kAccessDenied},
      {"D:\\", DosError::kAccessDenied},
      {"C:\\dev\\null", DosError::kAccessDenied},
      {"D:\\Missing\\kivota.dat", DosError::kPathNotFound},
      {"Q:\\kivota.dat", DosError::kInvalidDrive},
      {"D:", DosError::kFileNotFound},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<Replacement>> h = fs().open_replacement(c.path);
    EXPECT_EQ(h.error(), c.expected) << c.path;
    if (h.ok()) h.value().reset();
  }
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"Dir", "dirlink"}));
  EXPECT_TRUE(list_dir(root_ + "/Dir").empty());
}

TEST_P(PosixReplacementTest, SignalSafeCleanupRemovesOpenTemporaries) {
  write_file(root_ + "/kivota.dat", "old");
  Result<std::unique_ptr<Replacement>> a = fs().open_replacement("D:\\kivota.dat");
  Result<std::unique_ptr<Replacement>> b = fs().open_replacement("D:\\second.dat");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(temporaries(root_).size(), 2 * shown());
  // Removes the names of the temporaries while both replacements are still open, and must leave
  // kivota.dat as it is. second.dat never existed, so it must not appear either.
  remove_pending_files();
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "old");
  // Both are let go after their names have already been removed, so the ordinary discard has to
  // cope with a temporary that is gone.
  a.value().reset();
  b.value().reset();
}

TEST_P(PosixReplacementTest, ATerminationSignalLeavesTheDataFileWhole) {
  write_file(root_ + "/kivota.dat", "old");
  // The child writes one byte here once its replacement is open and filled. Without that wait the
  // parent might send the signal too early, before there is anything to clean up.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct sigaction action {};
    // Runs inside a signal handler, so it may call only what is allowed there: the cleanup made
    // for this use, then _exit, which runs no destructors. The replacement is therefore never
    // discarded in the ordinary way, and the cleanup alone must remove the temporary.
    action.sa_handler = [](int) {
      remove_pending_files();
      _exit(0);
    };
    // Installed before the replacement is opened, so there is no moment with a temporary on disk
    // and no handler for the signal.
    sigaction(SIGTERM, &action, nullptr);
    Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\KIVOTA.DAT");
    if (!h.ok()) _exit(10);
    const uint8_t bytes[3] = {'n', 'e', 'w'};
    if (!fs().write(h.value()->handle(), bytes, 3).ok()) _exit(11);
    if (write(ready[1], "r", 1) != 1) _exit(12);
    for (;;) pause();
  }
  // The parent gives up its copy of the writing end, so if the child ends early the read below
  // returns 0 and fails the test instead of waiting forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  EXPECT_EQ(temporaries(root_).size(), shown());
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Status 0 can come only from the handler, as the steps of the child that fail exit with 10 to
  // 12.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(list_dir(root_), (std::vector<std::string>{"kivota.dat"}));
  EXPECT_EQ(read_file(root_ + "/kivota.dat"), "old");
}

// Named temporary files are noted for the termination cleanup, in a table of
// fixed size. Unnamed new files need a place in it only for the moment of
// their commit.
TEST_P(PosixReplacementTest, OnlySoManyNamedReplacementsAreOpenAtOnce) {
  std::vector<std::unique_ptr<Replacement>> open;
  for (int i = 0; i < kMaxPendingFiles; ++i) {
    Result<std::unique_ptr<Replacement>> h = fs().open_replacement("D:\\f" + std::to_string(i));
    ASSERT_TRUE(h.ok()) << i;
    // Moved out of the loop's result, which would otherwise discard the replacement at the end of
    // the round and free its place.
    open.push_back(std::move(h.value()));
  }
  Result<std::unique_ptr<Replacement>> more = fs().open_replacement("D:\\one-more");
  if (named()) {
    // The table is full, so one more is refused as too many open files, and the refused attempt
    // must leave no temporary: the count stays at kMaxPendingFiles.
    EXPECT_EQ(more.error(), DosError::kTooManyOpenFiles);
    EXPECT_EQ(temporaries(root_).size(), static_cast<size_t>(kMaxPendingFiles));
    open.clear();
    EXPECT_TRUE(list_dir(root_).empty());
    return;
  }
  ASSERT_TRUE(more.ok());
  open.push_back(std::move(more.value()));
  // There is one replacement more than the table has places, and all of them stay in the vector
  // after their commit. That each commit succeeds shows the place is given back by the commit
  // itself, not by destroying the object.
  for (const auto& h : open) EXPECT_EQ(h->commit(), DosError::kNone);
  EXPECT_EQ(list_dir(root_).size(), open.size());
  EXPECT_TRUE(temporaries(root_).empty());
}

}  // namespace
}  // namespace migra::posix
