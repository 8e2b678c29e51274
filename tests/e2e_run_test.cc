// End to end: the built migra in a scratch directory, with standard input and
// output redirected and no terminal.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::kCompletion;
using testing::kCopied;
using testing::kCopyFailed;
using testing::kIntroduction;
using testing::kSignOff;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A v1.0 line from its ten field texts, and the v1.1 line it becomes.
std::string v10(const std::vector<std::string>& f) {
  // Column widths of the old layout. They add up to 242, the line length that the later tests use
  // for a full line.
  const size_t widths[] = {22, 16, 39, 24, 2, 6, 16, 39, 39, 39};
  std::string line;
  // Appending a full width of blanks before cutting makes the piece exactly widths[i] long
  // whatever the text: "M." in a 16-column field gains 14 blanks, an empty text becomes all
  // blanks, and a text that is too long loses its tail. The caller must supply at least ten texts,
  // since f[i] is not bounds-checked.
  for (size_t i = 0; i < 10; ++i) line += (f[i] + std::string(widths[i], ' ')).substr(0, widths[i]);
  return line;
}
std::string v11(const std::vector<std::string>& f) {
  // Three fields are wider than in v10: the fifth goes from 2 to 3 columns, the sixth from 6 to 10
  // and the seventh from 16 to 39. That adds 28 columns, so a line is 270 characters, or 272 bytes
  // with its CR LF.
  const size_t widths[] = {22, 16, 39, 24, 3, 10, 39, 39, 39, 39};
  std::string line;
  for (size_t i = 0; i < 10; ++i) line += (f[i] + std::string(widths[i], ' ')).substr(0, widths[i]);
  return line;
}

// Each row needs exactly ten texts, in column order, because v10 and v11 index them by position.
// Each text also has to fit its old column, or old_file would cut it while new_file still expected
// it whole. "KY11 4" fills its six columns exactly.
const std::vector<std::vector<std::string>> kRecords = {
    {"Abernethy, Margaret", "Mrs", "14 Lindsay Crescent", "Dunfermline", "FI", "KY11 4",
     "0383 721 455", "Flower show", "", "Paid 1991"},
    {"Baptiste, Olivier", "M.", "27 rue des Tanneurs", "Rouen", "FR", "76000", "35 71 22 08",
     "Copper fittings", "Invoice quarterly", ""},
    {"Castellano, Rosa", "Sra.", "Calle Mayor 112", "Zaragoza", "ES", "50001", "976 43 21 09", "",
     "", ""},
};

std::string old_file() {
  std::string bytes;
  // The second record was typed with its postcode right-aligned.
  for (size_t i = 0; i < kRecords.size(); ++i) {
    std::vector<std::string> f = kRecords[i];
    // " 76000" still fits the six columns, so no digit is lost. new_file builds from the unshifted
    // text, so the comparison passes only if the conversion moves the postcode back to the left.
    if (i == 1) f[5] = " " + f[5];
    bytes += v10(f) + "\r\n";
  }
  return bytes;
}

std::string new_file() {
  std::string bytes;
  for (const auto& r : kRecords) bytes += v11(r) + "\r\n";
  return bytes;
}

// One complete run of the program in dir, with input as the whole of its standard input. Calling
// it twice on the same directory makes the second run start from whatever the first left there.
ProcessResult run_migra(const ScratchDir& dir, const std::string& input,
                        std::optional<uid_t> run_as = std::nullopt) {
  ProcessSpec spec = testing::migra_spec(dir.path(), input);
  spec.run_as = run_as;
  return testing::run_process(spec);
}

// The report line of a fatal error, without its address.
std::string report_prefix(const std::string& text) { return "\r\n" + text + testing::kReportedAt; }

TEST(RunTest, YesConvertsTheDataFileExactly) {
  // A fresh directory for each key matters: a second run in the same one would meet a file that is
  // already converted.
  for (const char* key : {"Y", "y"}) {
    SCOPED_TRACE(key);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_file());
    const ProcessResult r = run_migra(dir, key);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), new_file());
    // The whole output is compared, so the order of copy message, one counter per record,
    // completion and sign-off is fixed, as is the spacing between the counters.
    EXPECT_EQ(r.output, kIntroduction + kCopied + "working  1 working  2 working  3 " +
                            kCompletion + kSignOff);
    // Comparing the full set of names also catches a temporary file left behind.
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

TEST(RunTest, EveryOtherKeyLeavesEverythingUntouched) {
  // A DOS function key arrives as a zero byte and then a scan code; zero and ';' is F1. The
  // explicit length of 2 is needed because a string built from the bare literal would stop at the
  // zero byte and be empty, which is the exhausted-input case instead.
  const std::string keys[] = {"n", "N", "\r", "\x1b", " ", std::string("\0;", 2), "\x03", "x"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(::testing::PrintToString(key));
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_file());
    const ProcessResult r = run_migra(dir, key);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old_file());
    // No copy message may appear: the answer is checked before the backup is made.
    EXPECT_EQ(r.output, kIntroduction + kSignOff);
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
  }
}

TEST(RunTest, ExhaustedInputEndsTheKeyWaitWithStatusZero) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old_file());
  const ProcessResult r = run_migra(dir, "");
  EXPECT_EQ(r.status, 0);
  // The sign-off is absent here, unlike after a key that declines, so the end of input is told
  // apart from an answer of no.
  EXPECT_EQ(r.output, kIntroduction);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old_file());
}

TEST(RunTest, EmptyDataFileEndsUpEmpty) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), "");
  const ProcessResult r = run_migra(dir, "y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), "");
  // With no records there is no "working" counter, yet the backup and the completion text still
  // appear.
  EXPECT_EQ(r.output, kIntroduction + kCopied + kCompletion + kSignOff);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
}

TEST(RunTest, MissingDataFileIsFatal) {
  ScratchDir dir;
  const ProcessResult r = run_migra(dir, "y");
  EXPECT_EQ(r.status, 255);
  // The failed copy does not end the run by itself. The program goes on to open the data file, and
  // that is what produces the fatal report and status 255.
  EXPECT_EQ(r.output,
            kIntroduction + kCopyFailed + report_prefix("File not found") + "1A3C:0116\r\n");
  // The failed open must not create an empty data file, nor the failed copy an empty backup.
  EXPECT_TRUE(directory_entries(dir.path()).empty());
}

TEST(RunTest, FileStoredInSmallLettersKeepsItsNameAndPermissions) {
  ScratchDir dir;
  write_file(dir.file("kivota.dat"), old_file());
  // Set after writing, so that the mode does not depend on the umask. 0640 differs from the usual
  // 0644, which makes a replacement file created with default permissions show up.
  chmod(dir.file("kivota.dat").c_str(), 0640);
  const ProcessResult r = run_migra(dir, "Y");
  EXPECT_EQ(r.status, 0) << r.output;
  // A second file named KIVOTA.DAT beside the small-letter one would fail here.
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"kivota.dat", "kivota.OLD"}));
  EXPECT_EQ(read_file(dir.file("kivota.dat")), new_file());
  struct stat st;
  ASSERT_EQ(stat(dir.file("kivota.dat").c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(RunTest, FramingOfTheOldFileIsRead) {
  const std::string line = v10(kRecords[0]);
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"lone CR ends lines", line + "\r" + line + "\r",
       v11(kRecords[0]) + "\r\n" + v11(kRecords[0]) + "\r\n"},
      {"no line end on the last line", line, v11(kRecords[0]) + "\r\n"},
      // After the last line, 0x1A bytes and line ends are no data (data after
      // them is refused: BackupPromiseTest).
      {"Ctrl-Z ends the data", line + "\r\n\x1a", v11(kRecords[0]) + "\r\n"},
      {"Ctrl-Z ends the last line", line + "\x1a\r\n", v11(kRecords[0]) + "\r\n"},
      // The backup then holds bytes the load never read.
      {"Ctrl-Z padding, more than a block before the file's end",
       line + "\r\n" + std::string(600, '\x1a') + "\r\n" + std::string(400, '\x1a') + "\n",
       v11(kRecords[0]) + "\r\n"},
      {"CR LF CR LF gives an empty line", line + "\r\n\r\n",
       v11(kRecords[0]) + "\r\n" + std::string(270, ' ') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = run_migra(dir, "y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.expected);
  }
}

// Bad data files: a numbered error, exit status 255, the file unchanged and no
// file left behind.
TEST(RunTest, BadDataFilesStopWithTheirErrorAndChangeNothing) {
  std::string noise;
  uint32_t seed = 12345;
  while (noise.size() < 40000) {
    seed = seed * 1103515245 + 12345;
    const char c = static_cast<char>(seed >> 16);
    // Noise that never ends a line, and holds no byte that would be refused
    // (a NUL: BackupPromiseTest).
    if (c != '\r' && c != '\x1a' && c != '\0') noise += c;
  }
  std::string many_lines;
  for (int i = 0; i < 502; ++i) many_lines += "\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"binary noise with no line end", noise, "Illegal function call"},
      {"a line of 32,767 characters", std::string(32767, 'x'), "Illegal function call"},
      {"502 lines", many_lines, "Subscript out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = run_migra(dir, "y");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find(report_prefix(c.error)), std::string::npos) << r.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.bytes);
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), c.bytes);  // the backup made before
  }
}

// Blanks past the last column of the old layout are dropped as the layout
// drops them; text there is refused (BackupPromiseTest).
TEST(RunTest, LongLineWithBlanksPastTheOldLayoutConverts) {
  ScratchDir dir;
  // 242 + 29,758 makes 30,000 characters, below the 32,767 at which a line is refused for its
  // length alone.
  write_file(dir.file("KIVOTA.DAT"), std::string(242, 'x') + std::string(29758, ' ') + "\r\n");
  ProcessResult r = run_migra(dir, "y");
  EXPECT_EQ(r.status, 0);
  // Only the 242 columns of the old layout reach the new line.
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")),
            v11({std::string(22, 'x'), std::string(16, 'x'), std::string(39, 'x'),
                 std::string(24, 'x'), "xx", std::string(6, 'x'), std::string(16, 'x'),
                 std::string(39, 'x'), std::string(39, 'x'), std::string(39, 'x')}) +
                "\r\n");
}

// The module string space bounds what can be converted; where it runs out,
// the run stops with error 14 and the data file is as it was. The report
// names the statement: one of the conversion's own (segment 1C02), the
// storing of a converted line (1A3C:018E), or the reading of a line
// (1A3C:0149).
TEST(RunTest, StringSpaceLimits) {
  // Builds n lines of equal width, each filled with one letter that moves on from line to line and
  // returns to 'a' after 26. A width of 0 gives bare line ends.
  auto lines = [](int n, size_t width) {
    std::string bytes;
    for (int i = 0; i < n; ++i)
      bytes += std::string(width, static_cast<char>('a' + i % 26)) + "\r\n";
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string failure;  // the report's text and address, or "" for a complete run
  } cases[] = {
      {"233 full lines convert", lines(233, 242), ""},
      {"234 full lines: storing converted line 225 fails", lines(234, 242), "1A3C:018E"},
      {"260 full lines: the conversion of line 1 fails", lines(260, 242), "1C02:0148"},
      {"263 full lines: the copy of line 1 fails", lines(263, 242), "1C02:0014"},
      {"264 full lines: the 264th cannot be read", lines(264, 242), "1A3C:0149"},
      {"501 empty lines load but do not all convert", lines(501, 0), "1A3C:018E"},
      {"the longest readable line has no room to be converted",
       std::string(242, 'a') + std::string(32766 - 242, ' ') + "\r\n", "1C02:0014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.bytes);
    const ProcessResult r = run_migra(dir, "y");
    if (c.failure.empty()) {
      EXPECT_EQ(r.status, 0);
      // 233 is the line count of the one case that completes. Another completing case with a
      // different count would need its own expected size.
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 233u * 272u);
    } else {
      EXPECT_EQ(r.status, 255);
      // The address is matched together with the text and line end, because the error text is the
      // same in all the failing cases and the address alone tells which statement ran out of
      // space.
      EXPECT_NE(r.output.find(report_prefix("Out of string space") + c.failure + "\r\n"),
                std::string::npos)
          << r.output;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.bytes);
    }
    // Holds for the failing cases too: the backup is made before any line is loaded, and no partly
    // written output remains.
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

TEST(RunTest, DataFileThatIsADirectory) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.file("KIVOTA.DAT").c_str(), 0755), 0);
  const ProcessResult r = run_migra(dir, "y");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find(report_prefix("Path/File access error")), std::string::npos) << r.output;
  // Neither the copy nor the conversion may have put a file inside the directory.
  EXPECT_EQ(directory_entries(dir.file("KIVOTA.DAT")).size(), 0u);
}

// Permission checks need a user who is not root.
class UnprivilegedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Root passes the permission checks on files whatever their mode, so as root the program has
    // to be started under another user for 0444 and 0200 to have any effect.
    if (geteuid() == 0) {
      user_ = testing::unprivileged_user();
    } else {
      user_ = std::nullopt;  // already unprivileged: run as ourselves
    }
    // The scratch directory belongs to the user running the tests; the other user needs write and
    // search permission on it to create the backup.
    chmod(dir_.path().c_str(), 0777);
  }
  ProcessResult run(const std::string& input) { return run_migra(dir_, input, user_); }
  void give_away(const std::string& path) {
    // Without a substitute user the file already belongs to the one who runs the program.
    // Otherwise ownership is handed over so that the owner bits of the mode apply to the run. The
    // user's number serves as the group's as well.
    if (user_) {
      if (chown(path.c_str(), *user_, *user_) != 0) GTEST_SKIP() << "cannot chown test files";
    }
  }

  // One directory serves the whole test, so a loop over cases has to remove its files after each
  // pass.
  ScratchDir dir_;
  std::optional<uid_t> user_;
};

TEST_F(UnprivilegedRunTest, ReadOnlyAndUnreadableDataFilesChangeNothing) {
  struct Case {
    const char* name;
    mode_t mode;
  } cases[] = {{"read-only", 0444}, {"unreadable", 0200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.file("KIVOTA.DAT");
    write_file(path, old_file());
    give_away(path);
    chmod(path.c_str(), c.mode);
    const ProcessResult r = run("y");
    EXPECT_EQ(r.status, 255) << r.output << r.errors;
    EXPECT_NE(r.output.find(report_prefix("Path/File access error")), std::string::npos)
        << r.output;
    chmod(path.c_str(), 0644);
    EXPECT_EQ(read_file(path), old_file());
    // The error comes before the backup, which is not made for nothing.
    EXPECT_EQ(directory_entries(dir_.path()), std::set<std::string>({"KIVOTA.DAT"}));
    unlink(path.c_str());
    unlink(dir_.file("kivota.OLD").c_str());
  }
}

}  // namespace
}  // namespace migra
