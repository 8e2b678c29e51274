// What the new file of a replacement takes from the file it replaces: its
// extended attributes and ACL, permission bits never wider; and a commit on a
// file system that cannot set them, whose close fails, or that behaves as a
// network share does: it renames no open file, holds a rename back while
// another client has the target open, links no name to an unnamed file.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix_copy.h"
#include "runtime/files.h"
#include "runtime/inspection.h"
#include "runtime/string_space.h"
#include "runtime/text.h"
#include "tests/support/faulty_commit_calls.h"
#include "tests/support/posix_test_host.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using testing::commit_faults;
using testing::commit_renames;
using testing::commit_unlinks;
using testing::directory_entries;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

bool have_acl_tools() {
  return access("/usr/bin/setfacl", X_OK) == 0 && access("/usr/bin/getfacl", X_OK) == 0;
}

// Runs setfacl or getfacl; the output of getfacl without its header.
std::string acl_tool(const std::string& tool, std::vector<std::string> args) {
  testing::ProcessSpec spec;
  spec.program = "/usr/bin/" + tool;
  spec.args = std::move(args);
  spec.errors_to_output = true;
  const testing::ProcessResult r = testing::run_process(spec);
  EXPECT_EQ(r.status, 0) << tool << ": " << r.output;
  return r.output;
}

std::string acl_of(const std::string& path) {
  return acl_tool("getfacl", {"--omit-header", "--absolute-names", path});
}

// A host whose D: is a scratch directory, with a file system of each kind of
// temporary file whose commit calls take the faults of commit_faults.
class CommitAttributesTest : public ::testing::TestWithParam<PosixFileSystem::Temporaries> {
 protected:
  void SetUp() override {
    commit_faults = {};
    commit_renames = {};
    host_ = testing::make_posix_test_host(dir_.path(), testing::StartDrive::kC);
    fs_ = std::make_unique<PosixFileSystem>(host_->drives(), GetParam(),
                                            testing::faulty_commit_calls());
    copies_ = std::make_unique<PosixCopies>(*fs_);
  }
  void TearDown() override {
    commit_faults = {};
    commit_renames = {};
  }

  // Replaces D:\DATA with `bytes`; the commit's outcome.
  DosError replace(const std::string& bytes) {
    Result<std::unique_ptr<Replacement>> h = fs_->open_replacement("D:\\DATA");
    EXPECT_TRUE(h.ok());
    if (!h.ok()) return h.error();
    Result<size_t> put = fs_->write(h.value()->handle(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(put.ok() && put.value() == bytes.size());
    return h.value()->commit();
  }
  std::string data() const { return dir_.file("data"); }

  ScratchDir dir_;
  std::unique_ptr<PosixHost> host_;
  std::unique_ptr<PosixFileSystem> fs_;
  std::unique_ptr<PosixCopies> copies_;  // the interpreter's copies on fs_
};

INSTANTIATE_TEST_SUITE_P(Temporaries, CommitAttributesTest,
                         ::testing::Values(PosixFileSystem::Temporaries::kUnnamedWherePossible,
                                           PosixFileSystem::Temporaries::kNamed),
                         [](const ::testing::TestParamInfo<PosixFileSystem::Temporaries>& info) {
                           return info.param == PosixFileSystem::Temporaries::kNamed ? "Named"
                                                                                     : "Unnamed";
                         });

// The order of the syncs under full durability, as the file service asks the
// host for them: the new file, given the target's permission bits first so
// that its sync makes them durable too, is sent to the disk; the file to be
// on the disk first (the backup) is synced while it goes, then the new file;
// then the rename, then the directory. A target whose bits changed after the
// sync gives them again before the rename. The interpreter's copy (started
// durability) sends its data and renames, and waits for no sync.
TEST_P(CommitAttributesTest, TheSyncsComeInTheirOrder) {
  // What each journal line names: the new file (named or not), the backup,
  // the directory.
  auto what = [&](const std::string& line) -> std::string {
    const size_t space = line.find(' ');
    const std::string call = line.substr(0, space);
    const std::string path = line.substr(space + 1);
    if (call == "rename") return "rename to " + path.substr(path.rfind('/') + 1);
    if (path == dir_.path()) return call + " directory";
    if (path == dir_.file("backup")) return call + " backup";
    const bool new_file =
        path.find(".migra-") != std::string::npos || path.find("(deleted)") != std::string::npos;
    return call + (new_file ? " new file" : " " + path);
  };
  auto journal = [&] {
    std::vector<std::string> seen;
    for (const std::string& line : testing::commit_journal) seen.push_back(what(line));
    return seen;
  };

  write_file(data(), "old");
  write_file(dir_.file("backup"), "old");
  Strings strings;
  FileService files(*fs_, host_->directories(), strings);
  // A new D:\DATA with `line`, the backup to be synced first if `backup`.
  auto start = [&](const char* line, bool backup) {
    testing::commit_journal.clear();
    files.open_file(Text("D:\\DATA"), 1, FileMode::kReplace);
    if (backup) files.sync_before_commit(1, Text("D:\\BACKUP"));
    files.write_line(1, Text(std::string(line)));
  };
  const std::vector<std::string> synced = {"fchmod new file", "writeback new file", "fsync backup",
                                           "fsync new file"};
  std::vector<std::string> committed = synced;
  committed.insert(committed.end(), {"rename to data", "fsync directory"});

  start("new", true);
  files.close_files({1});
  EXPECT_EQ(journal(), committed);

  // The same order when the syncs come first, on their own, before a check.
  start("newer", true);
  files.sync_replacement(1);
  EXPECT_EQ(journal(), synced);
  files.close_files({1});
  EXPECT_EQ(journal(), committed);

  // The target's bits changed between the sync and the commit: given again.
  start("newest", false);
  files.sync_replacement(1);
  ASSERT_EQ(chmod(data().c_str(), 0600), 0);
  files.close_files({1});
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"fchmod new file", "writeback new file", "fsync new file",
                                      "fchmod new file", "rename to data", "fsync directory"}));
  EXPECT_EQ(mode_of(data()), 0600u);
  ASSERT_EQ(chmod(data().c_str(), 0644), 0);

  // And for a whole file put in place at once.
  testing::commit_journal.clear();
  InspectionService inspection(*fs_, files);
  ASSERT_TRUE(inspection.replace_whole(Text("D:\\DATA"), "newer"));
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"fchmod new file", "writeback new file", "fsync new file",
                                      "rename to data", "fsync directory"}));

  testing::commit_journal.clear();
  Result<HostHandle> source = fs_->open_read("D:\\DATA");
  ASSERT_TRUE(source.ok());
  Result<std::unique_ptr<Replacement>> copy = copies_->open_copy("D:\\COPY", source.value());
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(copies_->copy_rest(source.value(), copy.value()->handle()).ok());
  ASSERT_EQ(copy.value()->commit(), DosError::kNone);
  EXPECT_EQ(fs_->close(source.value()), DosError::kNone);
  EXPECT_EQ(journal(),
            (std::vector<std::string>{"writeback new file", "fchmod new file", "rename to COPY"}));
  EXPECT_EQ(read_file(dir_.file("COPY")), "newer");
}

TEST_P(CommitAttributesTest, TheNewFileKeepsTheExtendedAttributes) {
  write_file(data(), "old");
  const std::string note("a note\0with a NUL", 17);
  if (setxattr(data().c_str(), "user.note", note.data(), note.size(), 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  }
  ASSERT_EQ(setxattr(data().c_str(), "user.empty", "", 0, 0), 0);
  ASSERT_EQ(replace("new"), DosError::kNone);
  EXPECT_EQ(read_file(data()), "new");
  char value[64];
  const ssize_t n = getxattr(data().c_str(), "user.note", value, sizeof value);
  ASSERT_GE(n, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(value, static_cast<size_t>(n)), note);
  EXPECT_EQ(getxattr(data().c_str(), "user.empty", value, sizeof value), 0);
}

// The ACL comes across whole; its mask is not made the group's bits.
TEST_P(CommitAttributesTest, TheNewFileKeepsTheAcl) {
  if (!have_acl_tools()) GTEST_SKIP() << "no setfacl/getfacl (Debian: acl)";
  write_file(data(), "old");
  ASSERT_EQ(chmod(data().c_str(), 0640), 0);
  acl_tool("setfacl", {"-m", "u:nobody:rw,g::r", data()});
  const std::string before = acl_of(data());
  ASSERT_NE(before.find("user:nobody:rw-"), std::string::npos) << before;
  const mode_t mode = mode_of(data());
  ASSERT_EQ(replace("new"), DosError::kNone);
  EXPECT_EQ(read_file(data()), "new");
  EXPECT_EQ(acl_of(data()), before);
  EXPECT_EQ(mode_of(data()), mode);
}

// A directory's default ACL gives a new file an ACL of its own; the new data
// file has the old one's (none), not that one.
TEST_P(CommitAttributesTest, AnAclFromTheDirectoryIsNotTheOldFilesOwn) {
  if (!have_acl_tools()) GTEST_SKIP() << "no setfacl/getfacl (Debian: acl)";
  write_file(data(), "old");
  ASSERT_EQ(chmod(data().c_str(), 0640), 0);
  acl_tool("setfacl", {"-d", "-m", "u:nobody:rwx", dir_.path()});
  const std::string before = acl_of(data());
  ASSERT_EQ(before.find("nobody"), std::string::npos) << before;
  ASSERT_EQ(replace("new"), DosError::kNone);
  EXPECT_EQ(acl_of(data()), before);
  EXPECT_EQ(mode_of(data()), 0640);
}

// A file system that cannot set an owner or permission bits at all goes on
// as cp does; any other refusal stops the commit with the old file whole. A
// new file that cannot have the old one's group gets no group bits. The close
// comes before the rename: one that fails stops the commit too.
TEST_P(CommitAttributesTest, FailuresOfTheCommitsHostCalls) {
  struct Case {
    const char* what;
    testing::CommitFaults faults;
    bool replaced;
    mode_t mode;  // when the permission bits can be set
  };
  const Case cases[] = {
      {"no permission bits (EOPNOTSUPP)", {0, EOPNOTSUPP, 0}, true, 0},
      {"no permission bits (ENOTSUP)", {0, ENOTSUP, 0}, true, 0},
      {"no permission bits (ENOSYS: FAT through FUSE)", {0, ENOSYS, 0}, true, 0},
      {"no owner and no permission bits", {EOPNOTSUPP, EOPNOTSUPP, 0}, true, 0},
      {"no owner and no permission bits (ENOSYS)", {ENOSYS, ENOSYS, 0}, true, 0},
      {"an owner and group refused", {EPERM, 0, 0}, true, 0600},
      {"the close before the rename", {0, 0, EIO}, false, 0},
      {"the close before the rename, interrupted", {0, 0, EINTR}, false, 0},
      {"permission bits refused", {0, EPERM, 0}, false, 0},
      {"permission bits, a device error", {0, EIO, 0}, false, 0},
  };
  for (const Case& c : cases) {
    write_file(data(), "old");
    ASSERT_EQ(chmod(data().c_str(), 0640), 0);
    commit_renames = {};
    if (c.faults.fchown != 0) {
      // The old file another's, so that the new one must be given away.
      if (geteuid() != 0) continue;
      ASSERT_EQ(chown(data().c_str(), 65534, 65534), 0);
    }
    commit_faults = c.faults;
    const DosError committed = replace("new");
    commit_faults = {};
    if (c.replaced) {
      EXPECT_EQ(committed, DosError::kNone) << c.what;
      EXPECT_EQ(read_file(data()), "new") << c.what;
      if (c.faults.fchmod == 0) {
        EXPECT_EQ(mode_of(data()), c.mode) << c.what;
      }
    } else {
      EXPECT_NE(committed, DosError::kNone) << c.what;
      EXPECT_EQ(read_file(data()), "old") << c.what;
      EXPECT_EQ(commit_renames.calls, 0) << c.what;
    }
    // No temporary file is left either way.
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"data"}) << c.what;
  }
}

// The interpreter's copy commits the same way: on a file system without
// permission bits (FAT through FUSE says ENOSYS, others ENOTSUP) the copy is
// made all the same.
TEST_P(CommitAttributesTest, ACopyWherePermissionBitsCannotBeSet) {
  for (const int error : {ENOSYS, ENOTSUP}) {
    write_file(data(), "old data");
    Result<HostHandle> source = fs_->open_read("D:\\DATA");
    ASSERT_TRUE(source.ok());
    Result<std::unique_ptr<Replacement>> copy = copies_->open_copy("D:\\COPY", source.value());
    ASSERT_TRUE(copy.ok());
    ASSERT_TRUE(copies_->copy_rest(source.value(), copy.value()->handle()).ok());
    commit_faults.fchmod = error;
    EXPECT_EQ(copy.value()->commit(), DosError::kNone) << error;
    commit_faults = {};
    EXPECT_EQ(fs_->close(source.value()), DosError::kNone);
    EXPECT_EQ(read_file(dir_.file("COPY")), "old data") << error;
    EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"COPY", "data"})) << error;
  }
}

// Every file a commit renames is closed first, a replacement's and a copy's
// (the interpreter's backup) alike: a share renames no open file.
TEST_P(CommitAttributesTest, TheNewFileIsClosedBeforeItsRename) {
  write_file(data(), "old");
  ASSERT_EQ(replace("new"), DosError::kNone);
  EXPECT_EQ(read_file(data()), "new");

  Result<HostHandle> source = fs_->open_read("D:\\DATA");
  ASSERT_TRUE(source.ok());
  Result<std::unique_ptr<Replacement>> copy = copies_->open_copy("D:\\COPY", source.value());
  ASSERT_TRUE(copy.ok());
  ASSERT_TRUE(copies_->copy_rest(source.value(), copy.value()->handle()).ok());
  EXPECT_EQ(fs_->close(source.value()), DosError::kNone);
  ASSERT_EQ(copy.value()->commit(), DosError::kNone);
  EXPECT_EQ(read_file(dir_.file("COPY")), "new");

  EXPECT_EQ(commit_renames.calls, 2);
  EXPECT_EQ(commit_renames.while_open, 0);
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"COPY", "data"}));
}

// A rename that a share holds back while another client has the target open
// (EBUSY, EEXIST) is tried again until it goes, within a bound; any other
// failure of the rename, or one that never goes, leaves the target as it was
// and no temporary file.
TEST_P(CommitAttributesTest, ARenameHeldBackIsTriedAgain) {
  struct Case {
    const char* what;
    int error;
    int failures;
    bool replaced;
    int calls;
  };
  const Case cases[] = {
      {"busy for a moment", EBUSY, 3, true, 4},
      {"the target held open for a moment", EEXIST, 1, true, 2},
      {"another failure", EXDEV, 1, false, 1},
      {"busy for good", EBUSY, 1000, false, 50},
  };
  for (const Case& c : cases) {
    // Busy for good takes the whole bound of the tries: once is enough.
    if (c.failures == 1000 && GetParam() != PosixFileSystem::Temporaries::kNamed) continue;
    write_file(data(), "old");
    commit_renames = {};
    commit_faults.rename = c.error;
    commit_faults.rename_failures = c.failures;
    const DosError committed = replace("new");
    commit_faults = {};
    EXPECT_EQ(committed == DosError::kNone, c.replaced) << c.what;
    EXPECT_EQ(read_file(data()), c.replaced ? "new" : "old") << c.what;
    EXPECT_EQ(commit_renames.calls, c.calls) << c.what;
    EXPECT_EQ(commit_renames.while_open, 0) << c.what;
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"data"}) << c.what;
  }
}

// A named new file that is given up (let go, or its commit failed) is
// removed; a removal that a share holds back while its client still has the
// file open (EBUSY) is tried again, and leaves nothing.
TEST_P(CommitAttributesTest, ARemovalHeldBackIsTriedAgain) {
  struct Case {
    const char* what;
    int rename;  // the error of the commit's rename; 0: no commit
    int busy;    // removals refused with EBUSY
  };
  const Case cases[] = {
      {"let go, its removal busy once", 0, 1},
      {"let go, its removal busy three times", 0, 3},
      {"a failed commit, its removal busy once", EXDEV, 1},
  };
  for (const Case& c : cases) {
    write_file(data(), "old");
    commit_unlinks = 0;
    commit_faults.unlink = EBUSY;
    commit_faults.unlink_failures = c.busy;
    commit_faults.rename = c.rename;
    commit_faults.rename_failures = c.rename != 0 ? 1 : 0;
    {
      Result<std::unique_ptr<Replacement>> h = fs_->open_replacement("D:\\DATA");
      ASSERT_TRUE(h.ok()) << c.what;
      const std::string bytes = "new";
      ASSERT_TRUE(fs_->write(h.value()->handle(), reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size())
                      .ok())
          << c.what;
      if (c.rename != 0) {
        EXPECT_NE(h.value()->commit(), DosError::kNone) << c.what;
      }
    }
    commit_faults = {};
    EXPECT_EQ(read_file(data()), "old") << c.what;
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"data"}) << c.what;
    // The refusals were met where the new file had a name (an unnamed one
    // let go has none to remove).
    if (c.rename != 0 || GetParam() == PosixFileSystem::Temporaries::kNamed) {
      EXPECT_GT(commit_unlinks, c.busy) << c.what;
    }
  }
}

// What a failed commit reached: a rename refused leaves the target as it
// was; one whose answer did not come (a share's client that lost its server,
// or was ended) may have been done or not, and says that it cannot tell; a
// failure after the rename (the directory's sync) has the new file in place.
// No temporary file is left in any case.
TEST_P(CommitAttributesTest, AFailedCommitSaysWhetherTheNewFileTookThePlace) {
  struct Case {
    const char* what;
    testing::CommitFaults faults;
    Placement placement;
    const char* data;  // what the target then holds
  };
  testing::CommitFaults refused, unanswered, unanswered_done, directory, close;
  refused.rename = EXDEV;
  refused.rename_failures = 1;
  unanswered.rename = ENOTCONN;
  unanswered.rename_failures = 1;
  unanswered_done.rename_unanswered = EIO;
  directory.fsync_directory = EIO;
  close.close = EIO;
  const Case cases[] = {
      {"the rename refused", refused, Placement::kNotPlaced, "old"},
      {"the close before the rename fails", close, Placement::kNotPlaced, "old"},
      {"the rename unanswered, not done", unanswered, Placement::kUnknown, "old"},
      {"the rename unanswered, done", unanswered_done, Placement::kUnknown, "new"},
      {"the directory's sync fails after the rename", directory, Placement::kPlaced, "new"},
  };
  for (const Case& c : cases) {
    write_file(data(), "old");
    Result<std::unique_ptr<Replacement>> h = fs_->open_replacement("D:\\DATA");
    ASSERT_TRUE(h.ok()) << c.what;
    ASSERT_TRUE(fs_->write(h.value()->handle(), reinterpret_cast<const uint8_t*>("new"), 3).ok());
    ASSERT_EQ(fs_->sync(h.value()->handle()), DosError::kNone) << c.what;
    commit_renames = {};
    commit_faults = c.faults;
    EXPECT_NE(h.value()->commit(), DosError::kNone) << c.what;
    commit_faults = {};
    EXPECT_EQ(h.value()->placement_after_failure(), c.placement) << c.what;
    EXPECT_EQ(read_file(data()), c.data) << c.what;
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"data"}) << c.what;
  }
}

// A new file that is let go but cannot be removed (a share's client whose
// server is gone) is named by the file system, for the run to say so; one
// removed, or gone already, is not.
TEST_P(CommitAttributesTest, ANewFileThatCannotBeRemovedIsNamed) {
  if (GetParam() != PosixFileSystem::Temporaries::kNamed) {
    GTEST_SKIP() << "an unnamed new file goes with its last descriptor";
  }
  write_file(data(), "old");
  {
    Result<std::unique_ptr<Replacement>> removed = fs_->open_replacement("D:\\DATA");
    ASSERT_TRUE(removed.ok());
  }
  EXPECT_TRUE(fs_->new_files_left().empty());
  std::string name;
  {
    Result<std::unique_ptr<Replacement>> kept = fs_->open_replacement("D:\\DATA");
    ASSERT_TRUE(kept.ok());
    for (const std::string& entry : directory_entries(dir_.path())) {
      if (entry != "data") name = entry;
    }
    commit_faults.unlink = ENOTCONN;
  }
  commit_faults = {};
  ASSERT_EQ(name.rfind(".data.migra-", 0), 0u) << name;
  EXPECT_EQ(fs_->new_files_left(), std::vector<Bytes>{Bytes(name)});
  EXPECT_EQ(directory_entries(dir_.path()), (std::set<std::string>{"data", name}));
  EXPECT_EQ(read_file(data()), "old");
}

// An unnamed new file on a file system that links no name to it (EPERM, as a
// share) takes its name as a copy, with its bytes and the old file's mode.
TEST_P(CommitAttributesTest, AnUnnamedFileThatCannotBeLinkedIsCopied) {
  if (GetParam() == PosixFileSystem::Temporaries::kNamed) GTEST_SKIP() << "no unnamed file";
  write_file(data(), "old");
  ASSERT_EQ(chmod(data().c_str(), 0640), 0);
  commit_faults.linkat = EPERM;
  const std::string bytes(200000, 'n');
  ASSERT_EQ(replace(bytes), DosError::kNone);
  EXPECT_EQ(read_file(data()), bytes);
  EXPECT_EQ(mode_of(data()), 0640);
  EXPECT_EQ(commit_renames.calls, 1);
  EXPECT_EQ(commit_renames.while_open, 0);
  EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>{"data"});
}

}  // namespace
}  // namespace migra::posix
