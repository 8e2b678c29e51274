// Refusals by the host's permission checks. Root passes most of them, so each
// test runs its checks in a child process that gives up root first.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/support/posix_test_host.h"
#include "tests/support/test_support.h"

namespace migra::posix {
namespace {

using migra::testing::read_file;
using migra::testing::ScratchDir;
using migra::testing::write_file;

// Drives count from A: as 0, so D: is 3.
constexpr int kDriveD = 3;
// Given to both setgid() and setuid(), hence id_t, which can hold either kind of id.
constexpr id_t kNobody = 65534;

std::string describe(DosError e) { return std::to_string(static_cast<int>(e)); }

// Collects the failed checks of a child as text.
struct Checks {
  // One line for each failed check; empty means that all held, which is what the parent tests for.
  std::string failures;
  // Records a failure and goes on. The child needs this in place of EXPECT_*, whose results would
  // stay in the child's copy of the memory and be lost when it exits.
  void expect(bool ok, const std::string& what) {
    if (!ok) failures += what + "\n";
  }
  void expect_error(DosError got, DosError want, const std::string& what) {
    expect(got == want, what + ": got " + describe(got) + ", want " + describe(want));
  }
};

// A scratch directory that uid 65534 may use, and a way to run checks as
// that user with D: mapped to it.
class PosixPermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    // Open to everyone, so that a refusal in a test comes from the modes that test sets and not
    // from the root of D:.
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
  }

  // Runs in the parent, which therefore owns the entry. If the parent is root, the child meets the
  // last digit of `mode` (others); if not, the child is still the owner and meets the first. A
  // test's mode must refuse the same thing in both.
  void make(const std::string& name, mode_t mode, bool directory) {
    const std::string path = root_ + "/" + name;
    if (directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
    } else {
      write_file(path, "old");
    }
    // Set last: the umask does not cut chmod() as it does mkdir(), and a mode such as 0444 could
    // otherwise stop the file from being filled.
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }

  // Runs `body` in a child without root, with a fresh host, and expects it
  // to find no failure; sets `skip_` when the child could not run as asked.
  void run_unprivileged(const std::function<void(PosixHost&, Checks&)>& body) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      std::string out;
      // The order matters: after setuid() the process may no longer change its groups. A run that
      // did not start as root goes on as the user it has.
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
        out = "SKIP:cannot give up root (setgid/setuid to 65534 failed)";
      } else if (access(root_.c_str(), R_OK | W_OK | X_OK) != 0) {
        // A directory above the scratch one may be closed to other users; that says nothing about
        // the code under test, so it skips.
        out = "SKIP:the scratch directory " + root_ + " cannot be reached without root";
      } else {
        Checks checks;
        std::unique_ptr<PosixHost> host;
        try {
          host = testing::make_posix_test_host(root_, testing::StartDrive::kC);
        } catch (const std::exception& e) {
          checks.expect(false, std::string("host: ") + e.what());
        }
        if (host) body(*host, checks);
        out = checks.failures;
      }
      size_t done = 0;
      // write() may take only part of the text, so the rest is offered again.
      while (done < out.size()) {
        ssize_t n = write(report[1], out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // Leaves at once, without exit handlers or destructors, so the child never returns into its
      // copy of the test runner.
      _exit(0);
    }
    // While the parent holds this end open, its read() below would never see the end of the data.
    close(report[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    // Only after the pipe is drained: a child with more text than the pipe holds would block in
    // write() and never exit.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child exits with 0 even when checks failed, so anything else means that it broke off,
    // for example by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not finish";
    if (text.rfind("SKIP:", 0) == 0) {
      skip_ = text.substr(5);
      return;
    }
    EXPECT_EQ(text, "");
  }

  ScratchDir scratch_;
  std::string root_;
  std::string skip_;
};

// A macro because GTEST_SKIP() returns from the function it stands in, which must be the test body
// itself.
#define SKIP_IF_CHILD_COULD_NOT_RUN() \
  if (!skip_.empty()) GTEST_SKIP() << skip_

TEST_F(PosixPermissionsTest, AReadOnlyFileIsAccessDeniedForWriting) {
  make("ro.dat", 0444, false);
  run_unprivileged([](PosixHost& host, Checks& checks) {
    FileSystem& fs = host.files();
    checks.expect_error(fs.open_write("D:\\RO.DAT").error(), DosError::kAccessDenied, "write");
    checks.expect_error(fs.open_replacement("D:\\ro.dat").error(), DosError::kAccessDenied,
                        "replacement");
    Result<HostHandle> r = fs.open_read("D:\\Ro.Dat");
    checks.expect(r.ok(), "a read-only file opens for reading");
    if (r.ok()) checks.expect(fs.close(r.value()) == DosError::kNone, "it closes");
  });
  SKIP_IF_CHILD_COULD_NOT_RUN();
  EXPECT_EQ(read_file(root_ + "/ro.dat"), "old");
}

TEST_F(PosixPermissionsTest, NothingIsCreatedInADirectoryThatRefusesIt) {
  make("locked", 0777, true);
  write_file(root_ + "/locked/data", "old");
  ASSERT_EQ(chmod((root_ + "/locked/data").c_str(), 0666), 0);
  // Locked last, since without root nothing could be created in it afterwards.
  ASSERT_EQ(chmod((root_ + "/locked").c_str(), 0555), 0);
  run_unprivileged([](PosixHost& host, Checks& checks) {
    FileSystem& fs = host.files();
    checks.expect_error(fs.open_write("D:\\locked\\new").error(), DosError::kAccessDenied,
                        "create");
    checks.expect_error(fs.open_replacement("D:\\locked\\new").error(), DosError::kAccessDenied,
                        "replacement of a new file");
    // The file itself may be written, but no temporary may stand beside it.
    Result<HostHandle> w = fs.open_write("D:\\LOCKED\\DATA");
    checks.expect(w.ok(), "a writable file in it opens for writing");
    if (w.ok()) checks.expect(fs.close(w.value()) == DosError::kNone, "it closes");
    checks.expect_error(fs.open_replacement("D:\\locked\\data").error(), DosError::kAccessDenied,
                        "replacement of an existing file");
    checks.expect_error(host.directories().make_directory("D:\\locked\\sub"),
                        DosError::kAccessDenied, "make directory");
  });
  SKIP_IF_CHILD_COULD_NOT_RUN();
  // Removing an entry needs write permission on its directory, which 0555 denies even to the
  // owner.
  chmod((root_ + "/locked").c_str(), 0755);
  EXPECT_EQ(read_file(root_ + "/locked/data"), "old");
}

TEST_F(PosixPermissionsTest, ADirectoryThatMayNotBeSearchedIsAccessDenied) {
  make("closed", 0777, true);
  write_file(root_ + "/closed/f", "x");
  // Read without search: the names in it can be listed, but nothing can be reached through it.
  ASSERT_EQ(chmod((root_ + "/closed").c_str(), 0666), 0);
  make("sealed", 0000, true);
  run_unprivileged([](PosixHost& host, Checks& checks) {
    Directories& dirs = host.directories();
    checks.expect_error(dirs.change_directory("D:\\closed"), DosError::kAccessDenied,
                        "change on another drive");
    // The host starts on C:, so this was a change on a drive that is not current; a refused change
    // must leave the drive's directory as it was.
    checks.expect(dirs.current_directory(kDriveD).value().empty(), "D: stayed at its root");
    dirs.select_drive(kDriveD);
    checks.expect_error(dirs.change_directory("CLOSED"), DosError::kAccessDenied,
                        "change on the current drive");
    checks.expect_error(dirs.change_directory("sealed"), DosError::kAccessDenied,
                        "change into a sealed directory");
    checks.expect(dirs.current_directory(kDriveD).value().empty(), "D: still at its root");
    checks.expect_error(host.files().open_read("D:\\closed\\f").error(), DosError::kAccessDenied,
                        "open through it");
    checks.expect_error(host.files().open_read("D:\\sealed\\f").error(), DosError::kAccessDenied,
                        "open through a sealed directory");
  });
  SKIP_IF_CHILD_COULD_NOT_RUN();
}

TEST_F(PosixPermissionsTest, ADirectoryThatMayNotBeListedFindsOnlyTheExactName) {
  make("hidden", 0777, true);
  write_file(root_ + "/hidden/Exact.txt", "x");
  // The owner may write and search, others only search; neither may list, so the result is the
  // same with or without root at the start.
  ASSERT_EQ(chmod((root_ + "/hidden").c_str(), 0311), 0);
  run_unprivileged([](PosixHost& host, Checks& checks) {
    FileSystem& fs = host.files();
    // HIDDEN is matched in another case because the root can be listed; inside it only the
    // spelling on the disk can be tried.
    Result<HostHandle> exact = fs.open_read("D:\\HIDDEN\\Exact.txt");
    checks.expect(exact.ok(), "the exact name opens");
    if (exact.ok()) checks.expect(fs.close(exact.value()) == DosError::kNone, "it closes");
    // The file exists, but its real spelling cannot be learned without a listing, so the answer is
    // not found rather than access denied.
    checks.expect_error(fs.open_read("D:\\hidden\\EXACT.TXT").error(), DosError::kFileNotFound,
                        "another case");
  });
  SKIP_IF_CHILD_COULD_NOT_RUN();
}

}  // namespace
}  // namespace migra::posix
