// The file service over the real host of the build, in a scratch directory.
#include "runtime/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/runtime_rig.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::error_of;

using testing::FaultyFileSystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A file service on the real host, in a scratch directory that is current,
// with a fault injector in between.
class FilesTest : public ::testing::Test {
 protected:
  // Every line of a file, read through the service.
  std::vector<std::string> read_lines(const std::string& bytes) {
    // The bytes go to the disk directly, so the service reads exactly what the caller gave. F.TXT
    // is overwritten on each call, and number 1 must be free, because opening a number already in
    // use raises kFileAlreadyOpen.
    write_file(rig_.dir.file("F.TXT"), bytes);
    rig_.rt->files.open_file("F.TXT", 1, FileMode::kRead);
    std::vector<std::string> lines;
    // end_of_file answers 0 while something is left to read and -1 at the end. Asking before each
    // read lets an empty file give no lines at all instead of raising kInputPastEndOfFile.
    while (rig_.rt->files.end_of_file(1) == 0) {
      TextVariable line(rig_.rt->strings.module);
      rig_.rt->files.read_line(1, line);
      lines.push_back(line.value().bytes());
    }
    rig_.rt->files.close_files({1});
    return lines;
  }

  // Writes lines through the service in a mode and closes the file.
  void write_lines(const std::vector<std::string>& lines, FileMode mode,
                   const char* name = "F.TXT") {
    rig_.rt->files.open_file(Text(std::string_view(name)), 1, mode);
    // write_line adds the CR LF itself, so the lines are passed without one.
    for (const std::string& l : lines) rig_.rt->files.write_line(1, Text(std::string_view(l)));
    // The close puts out what is still in the buffer; until then a short text has not reached the
    // disk and read_file would not show it.
    rig_.rt->files.close_files({1});
  }

  // The test framework builds a new fixture for each test, so files, open numbers and planted
  // faults do not carry over from one test to the next.
  testing::RuntimeRig rig_;
};

// The rules the rows pin down: a CR ends a line and takes a directly following LF with it; an LF
// elsewhere is text, and so is a CR right after it; NUL bytes are dropped, yet one between LF and
// CR makes that CR end the line again; 0x1A ends the file; a last line without a line end still
// counts. So "ab\r\r\n" gives "ab" and an empty line, the second CR ending a line of its own.
TEST_F(FilesTest, FramingTable) {
  // NUL is built from a count because a string made from the literal "\0" would stop at the zero
  // byte and come out empty.
  const std::string LF = "\n", CR = "\r", NUL(1, '\0');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\rcd\r", {"ab", "cd"}},
      {"ab\ncd\r\n", {"ab\ncd"}},
      {"ab\n\rcd\r\n", {"ab\n\rcd"}},
      {"ab\n" + NUL + "\rcd\r\n", {"ab\n", "cd"}},
      {"ab\r\n\r\ncd", {"ab", "", "cd"}},
      {"ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"ab", {"ab"}},
      {"", {}},
      {"\x1a", {}},
      {"a" + NUL + "b\x80\xff\r\n", {"ab\x80\xff"}},
      {"ab\ncd\nef", {"ab\ncd\nef"}},
      {"ab\r\r\n", {"ab", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_lines(c.bytes), c.lines) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(FilesTest, LineEndSplitAcrossBlocksAndLongLines) {
  // CR is the last byte of the first block, LF the first of the second.
  EXPECT_EQ(read_lines(std::string(511, 'a') + "\r\nb"),
            (std::vector<std::string>{std::string(511, 'a'), "b"}));
  // A CR alone at the end of a block, another line in the next.
  EXPECT_EQ(read_lines(std::string(511, 'a') + "\rb"),
            (std::vector<std::string>{std::string(511, 'a'), "b"}));
  // The lengths lie on and around 256 and 512, then run over many blocks. 32766 is the longest
  // line accepted: one character more is refused, as LineOf32767CharactersIsRefused shows.
  for (size_t n : {255, 256, 510, 511, 512, 513, 5000, 32766}) {
    EXPECT_EQ(read_lines(std::string(n, 'x') + "\r\n"),
              std::vector<std::string>{std::string(n, 'x')})
        << n;
  }
}

TEST_F(FilesTest, ReadingPastTheEnd) {
  write_file(rig_.dir.file("F.TXT"), "only\r\n");
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kRead);
  TextVariable line(rig_.rt->strings.module);
  assign(line, Text("before"));
  rig_.rt->files.read_line(1, line);
  EXPECT_EQ(rig_.rt->files.end_of_file(1), -1);
  // Asked a second time to show that the question uses nothing up and the answer at the end stays
  // the same.
  EXPECT_EQ(rig_.rt->files.end_of_file(1), -1);
  EXPECT_EQ(error_of([&] { rig_.rt->files.read_line(1, line); }), err::kInputPastEndOfFile);
  EXPECT_EQ(line.value().bytes(), "only");  // a failed read leaves the target as it was
  rig_.rt->files.close_files({1});
}

TEST_F(FilesTest, LineOf32767CharactersIsRefused) {
  // No line end follows, so the refusal comes from the length alone, not from anything after the
  // text.
  write_file(rig_.dir.file("F.TXT"), std::string(32767, 'x'));
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kRead);
  TextVariable line(rig_.rt->strings.module);
  // The target gets a value first, so the check below can tell a refused read that leaves it alone
  // from one that clears it or stores part of the line.
  assign(line, Text("kept"));
  EXPECT_EQ(error_of([&] { rig_.rt->files.read_line(1, line); }), err::kIllegalFunctionCall);
  EXPECT_EQ(line.value().bytes(), "kept");
}

TEST_F(FilesTest, WritingPutsBytesUnchangedWithCrLf) {
  // The length 9 is passed because the text holds a zero byte, at which it would otherwise be cut
  // to 4. The literal is split after \x1a because the d would be read as another hexadecimal
  // digit.
  const std::string odd(
      "a\r\nb\0c\x1a"
      "d\xff",
      9);
  write_lines({"one", odd, ""}, FileMode::kWrite);
  // The two line ends after the odd text belong to two lines: the first closes the odd one, the
  // second is the whole of the empty third line.
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")), "one\r\n" + odd + "\r\n\r\n");
  // Reading it back stops at the 0x1A.
  EXPECT_EQ(read_lines(read_file(rig_.dir.file("F.TXT"))),
            (std::vector<std::string>{"one", "a", "bc"}));
}

TEST_F(FilesTest, OldContentStaysUntilTheFirstBlockIsWritten) {
  const std::string old(2000, 'o');
  write_file(rig_.dir.file("F.TXT"), old);
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kWrite);
  // 100 characters and the CR LF make 102 bytes, which stay in the 512-byte buffer, so the disk
  // still shows the old 2000 bytes.
  rig_.rt->files.write_line(1, Text(std::string(100, 'n')));
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")), old);
  rig_.rt->files.write_line(1, Text(std::string(500, 'm')));  // fills the first block
  // After the first 102 bytes the block has room for 512 - 102 = 410 of the 500 characters.
  // Writing it also cuts the file down to these 512 bytes. The other 90 and their line end, 92
  // bytes, follow at the close.
  const std::string first_block = std::string(100, 'n') + "\r\n" + std::string(410, 'm');
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")), first_block);
  rig_.rt->files.close_files({1});
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")),
            std::string(100, 'n') + "\r\n" + std::string(500, 'm') + "\r\n");
}

TEST_F(FilesTest, OpenedForWritingAndClosedAtOnceLeavesAnEmptyFile) {
  write_file(rig_.dir.file("F.TXT"), "old content");
  // No line is written, so the close alone has to empty the file.
  write_lines({}, FileMode::kWrite);
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")), "");
  // A missing file is created, under the name as given.
  write_lines({"x"}, FileMode::kWrite, "New.Txt");
  EXPECT_EQ(read_file(rig_.dir.file("New.Txt")), "x\r\n");
}

TEST_F(FilesTest, LongTextGoesPastTheBufferInOneDirectWrite) {
  // With the 6 bytes of "head" and its line end in the buffer, 506 characters of this text fill it
  // up to 512. The remaining 2494, which is 3000 + 6 - 512, go out in one write.
  const std::string text(3000, 'q');
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kWrite);
  rig_.rt->files.write_line(1, Text("head"));
  rig_.rt->files.write_line(1, Text(std::string_view(text)));
  rig_.rt->files.close_files({1});
  // The buffer (512 bytes), then the rest of the text at once, then the line
  // end from the buffer at the close.
  EXPECT_EQ(rig_.faulty->writes, (std::vector<size_t>{512, 3000 + 6 - 512, 2}));
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")), "head\r\n" + text + "\r\n");
}

TEST_F(FilesTest, FileNumbersAndModes) {
  write_file(rig_.dir.file("F.TXT"), "x\r\n");
  TextVariable t(rig_.rt->strings.module);
  // 2 is a usable number with no file open on it; it gets the same error as 0, -1 and 256.
  for (int16_t bad : {0, -1, 256, 2}) {
    EXPECT_EQ(error_of([&] { rig_.rt->files.end_of_file(bad); }), err::kBadFileNameOrNumber) << bad;
    EXPECT_EQ(error_of([&] { rig_.rt->files.read_line(bad, t); }), err::kBadFileNameOrNumber)
        << bad;
    EXPECT_EQ(error_of([&] { rig_.rt->files.write_line(bad, t.value()); }),
              err::kBadFileNameOrNumber)
        << bad;
    EXPECT_EQ(error_of([&] { rig_.rt->files.sync_before_commit(bad, Text("F.OLD")); }),
              err::kBadFileNameOrNumber)
        << bad;
    Bytes sink;
    EXPECT_EQ(error_of([&] { rig_.rt->files.copy_reads_to(bad, sink); }), err::kBadFileNameOrNumber)
        << bad;
  }
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kRead);
  EXPECT_EQ(error_of([&] { rig_.rt->files.write_line(1, t.value()); }), err::kBadFileMode);
  rig_.rt->files.close_files({1});
  rig_.rt->files.open_file("G.TXT", 1, FileMode::kWrite);
  EXPECT_EQ(error_of([&] { rig_.rt->files.end_of_file(1); }), err::kBadFileMode);
  // The two calls differ on a file open for writing: end_of_file reports the wrong mode, while
  // read_line reports the end of the input.
  EXPECT_EQ(error_of([&] { rig_.rt->files.read_line(1, t); }), err::kInputPastEndOfFile);
  rig_.rt->files.close_files({1});
  // Closing what is not open does nothing.
  EXPECT_EQ(error_of([&] { rig_.rt->files.close_files({1, 7, 1}); }), 0);
}

TEST_F(FilesTest, PathConflicts) {
  write_file(rig_.dir.file("F.TXT"), "x\r\n");
  // Two opens of one file go together when both are for reading; in the other pairings here the
  // second is refused. Names are compared as resolved paths without regard to case, so "f.txt",
  // the full path and ".\X\..\F.TXT" all meet F.TXT, although no directory X is made here.
  struct Case {
    FileMode first;
    const char* second_name;
    FileMode second;
    int expected;
  } cases[] = {
      {FileMode::kRead, "F.TXT", FileMode::kRead, 0},
      {FileMode::kRead, "f.txt", FileMode::kWrite, err::kFileAlreadyOpen},
      {FileMode::kWrite, "<dir>F.TXT", FileMode::kRead, err::kFileAlreadyOpen},
      {FileMode::kWrite, ".\\X\\..\\F.TXT", FileMode::kWrite, err::kFileAlreadyOpen},
      {FileMode::kRead, "F.TXT", FileMode::kReplace, err::kFileAlreadyOpen},
      {FileMode::kRead, "OTHER.TXT", FileMode::kWrite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_name);
    // "<dir>" stands for the scratch directory's full DOS path.
    std::string second = c.second_name;
    if (second.starts_with("<dir>")) second.replace(0, 5, rig_.host->dos_directory());
    rig_.rt->files.open_file("F.TXT", 1, c.first);
    EXPECT_EQ(
        error_of([&] { rig_.rt->files.open_file(Text(std::string_view(second)), 2, c.second); }),
        c.expected);
    // A refused open must leave its number free.
    EXPECT_EQ(rig_.rt->files.is_open(2), c.expected == 0);
    // The same number twice is a conflict too.
    EXPECT_EQ(error_of([&] { rig_.rt->files.open_file("OTHER2.TXT", 1, FileMode::kRead); }),
              err::kFileAlreadyOpen);
    // An empty list closes every open file, here number 1 and, where the second open succeeded,
    // number 2.
    rig_.rt->files.close_files({});
    // Opening F.TXT for writing and closing it without a line empties it, so its content is put
    // back for the next case.
    write_file(rig_.dir.file("F.TXT"), "x\r\n");
  }
}

TEST_F(FilesTest, OpenFailuresFromTheHost) {
  ASSERT_TRUE(std::filesystem::create_directory(rig_.dir.file("SUB")));
  write_file(rig_.dir.file("SUB/IN.TXT"), "x");
  // A missing last name is kFileNotFound, but a missing directory, or a file used as one, is
  // kPathNotFound. The Q: rows rely on the host having no such drive. A directory opened as a file
  // is an access error in all three modes.
  struct Case {
    const char* name;
    FileMode mode;
    int expected;
  } cases[] = {
      {"MISSING.TXT", FileMode::kRead, err::kFileNotFound},
      {"NODIR\\F.TXT", FileMode::kRead, err::kPathNotFound},
      {"NODIR\\F.TXT", FileMode::kWrite, err::kPathNotFound},
      {"NODIR\\F.TXT", FileMode::kReplace, err::kPathNotFound},
      {"SUB\\IN.TXT\\X", FileMode::kRead, err::kPathNotFound},
      {"Q:\\F.TXT", FileMode::kRead, err::kDeviceUnavailable},
      {"Q:F.TXT", FileMode::kWrite, err::kDeviceUnavailable},
      {"SUB", FileMode::kRead, err::kPathFileAccessError},
      {"sub", FileMode::kWrite, err::kPathFileAccessError},
      {"SUB", FileMode::kReplace, err::kPathFileAccessError},
      {"sub\\in.txt", FileMode::kRead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        error_of([&] { rig_.rt->files.open_file(Text(std::string_view(c.name)), 1, c.mode); }),
        c.expected);
    EXPECT_EQ(rig_.rt->files.is_open(1), c.expected == 0);
    rig_.rt->files.close_files({});
  }
  // A failed open for writing leaves no file behind.
  EXPECT_FALSE(testing::path_exists(rig_.dir.file("NODIR")));
}

TEST_F(FilesTest, DiskFullKeepsWhatTheDiskTookAndFreesTheNumber) {
  // The second write takes 100 bytes fewer than asked and then reports a full disk.
  rig_.faulty->fail(FaultyFileSystem::Call::kWrite, 2, DosError::kDiskFull, 100);
  rig_.rt->files.open_file("F.TXT", 1, FileMode::kWrite);
  const Text line(std::string(254, 'z'));  // 256 bytes a line: two lines a block
  // Ten lines are 2560 bytes, five blocks, so the failing second write is reached inside the loop
  // and the error comes from write_line, not from a close.
  EXPECT_EQ(error_of([&] {
              for (int i = 0; i < 10; ++i) rig_.rt->files.write_line(1, line);
            }),
            err::kDiskFull);
  EXPECT_FALSE(rig_.rt->files.is_open(1));
  // The first block is there in full, and of the second the 512 - 100 = 412 bytes that were taken.
  EXPECT_EQ(read_file(rig_.dir.file("F.TXT")).size(), 512u + 412u);
  // The failure has already freed the number, so a later close finds nothing to do and does not
  // raise the error again.
  EXPECT_EQ(error_of([&] { rig_.rt->files.close_files({1}); }), 0);
}

TEST_F(FilesTest, ReplacingTakesEffectOnlyAtTheClose) {
  write_file(rig_.dir.file("KIVOTA.DAT"), "old\r\n");
  rig_.rt->files.open_file("kivota.dat", 1, FileMode::kReplace);
  // 1002 bytes are more than one 512-byte buffer, so the old content seen below is not merely a
  // matter of the new text still waiting in memory.
  rig_.rt->files.write_line(1, Text(std::string(1000, 'n')));
  EXPECT_EQ(read_file(rig_.dir.file("KIVOTA.DAT")), "old\r\n");
  rig_.rt->files.close_files({1});
  EXPECT_EQ(read_file(rig_.dir.file("KIVOTA.DAT")), std::string(1000, 'n') + "\r\n");
  // The data file keeps the name it had.
  EXPECT_EQ(testing::directory_entries(rig_.dir.path()), std::set<std::string>({"KIVOTA.DAT"}));
}

TEST_F(FilesTest, AbandonedOrFailedReplacementLeavesTheFileAsItWas) {
  // An expected error of 0 also selects the path: the file is then given up with
  // close_all_after_failure instead of closed. Its fault, the 99th open for reading, is not
  // reached and merely fills the row.
  struct Case {
    const char* name;
    FaultyFileSystem::Call call;
    int nth;
    DosError error;
    size_t short_by;
    int expected;
  } cases[] = {
      {"abandoned at a fatal end", FaultyFileSystem::Call::kOpenRead, 99, DosError::kNone, 0, 0},
      {"disk full", FaultyFileSystem::Call::kWrite, 2, DosError::kDiskFull, 10, err::kDiskFull},
      {"device error", FaultyFileSystem::Call::kWrite, 1, DosError::kGeneralFailure, 0,
       err::kDeviceIoError},
      {"commit fails", FaultyFileSystem::Call::kCommit, 1, DosError::kAccessDenied, 0,
       err::kPathFileAccessError},
      {"attributes cannot be given", FaultyFileSystem::Call::kTakeAttributes, 1,
       DosError::kAccessDenied, 0, err::kPathFileAccessError},
  };
  const std::string old = "old line\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own rig, so its fault and its directory are not mixed up with those of the
    // case before.
    testing::RuntimeRig rig;
    const ScratchDir& dir = rig.dir;
    rig.faulty->fail(c.call, c.nth, c.error, c.short_by);
    FileService& files = rig.rt->files;
    write_file(dir.file("KIVOTA.DAT"), old);
    const int error = error_of([&] {
      files.open_file("KIVOTA.DAT", 1, FileMode::kReplace);
      // Five lines of 302 bytes make 1510, which is two full blocks and a rest, so a fault on the
      // first or second write does occur. The commit and attribute faults come at the close.
      for (int i = 0; i < 5; ++i) files.write_line(1, Text(std::string(300, 'n')));
      if (c.expected == 0) {
        files.close_all_after_failure();
      } else {
        files.close_files({});
      }
    });
    EXPECT_EQ(error, c.expected);
    // Called again whatever happened before; once the files are gone it must change nothing.
    files.close_all_after_failure();
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
    EXPECT_FALSE(files.is_open(1));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    // A replacement that did not take effect must not leave a second file beside the old one.
    EXPECT_EQ(names, std::vector<std::string>{"KIVOTA.DAT"});
  }
}

// What the service knows of each file's last replacement after its commit,
// through a close and through replace_whole alike: a failure reported after
// the new file took the name (the directory's sync), or one whose answer
// never came, is never taken for a file left as it was.
TEST_F(FilesTest, ACommitsFailureTellsWhetherTheFileWasReplaced) {
  using Call = FaultyFileSystem::Call;
  // placement is what the service reports and replaced is what the disk holds, and the two can
  // differ: when the answer is lost the new content is in place, yet the service can only say
  // kUnknown.
  struct Case {
    const char* what;
    Call call;  // kOpenRead: no fault
    Placement placement;
    bool replaced;
  } cases[] = {
      {"the commit succeeds", Call::kOpenRead, Placement::kPlaced, true},
      {"the commit fails before the replacement", Call::kCommit, Placement::kNotPlaced, false},
      {"the commit fails after the replacement", Call::kCommitAfterReplacing, Placement::kPlaced,
       true},
      {"the commit's answer is lost", Call::kCommitUnanswered, Placement::kUnknown, true},
  };
  for (const Case& c : cases) {
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << (whole ? ", replace_whole" : ", a close"));
      testing::RuntimeRig rig;
      FileService& files = rig.rt->files;
      write_file(rig.dir.file("KIVOTA.DAT"), "old\r\n");
      write_file(rig.dir.file("OTHER.TXT"), "other\r\n");
      EXPECT_EQ(files.placement_of("KIVOTA.DAT"), Placement::kNotPlaced);
      // This replacement comes before the fault is planted, so the fault meets KIVOTA.DAT's
      // commit. It also gives OTHER.TXT a placement that the later failure must not change.
      ASSERT_TRUE(rig.rt->inspection.replace_whole("OTHER.TXT", "other, replaced"));
      rig.faulty->fail(c.call, 1, DosError::kGeneralFailure);
      if (whole) {
        // replace_whole takes the content as it stands, line end included, while write_line adds
        // its own; both ways put the same bytes in the file. It reports failure even when the new
        // content did take the name.
        EXPECT_EQ(rig.rt->inspection.replace_whole("kivota.dat", "new\r\n"),
                  c.call == Call::kOpenRead);
      } else {
        const int error = error_of([&] {
          files.open_file("kivota.dat", 1, FileMode::kReplace);
          files.write_line(1, Text("new"));
          files.close_files({1});
        });
        EXPECT_EQ(error, c.call == Call::kOpenRead ? 0 : err::kDeviceIoError);
      }
      EXPECT_EQ(read_file(rig.dir.file("KIVOTA.DAT")), c.replaced ? "new\r\n" : "old\r\n");
      // Whatever the case of the name asked about; another file's is its own.
      EXPECT_EQ(files.placement_of("KIVOTA.DAT"), c.placement);
      EXPECT_EQ(files.placement_of("kivota.dat"), c.placement);
      EXPECT_EQ(files.placement_of("OTHER.TXT"), Placement::kPlaced);
      EXPECT_EQ(files.placement_of("KIVOTA.OLD"), Placement::kNotPlaced);
    }
  }
}

TEST_F(FilesTest, HostFailuresDuringTransfersMapToErrorNumbers) {
  // Several host errors share one number: the sharing, lock and write-protect errors all become
  // kPermissionDenied. The table holds for transfers; opening differs in one row, handled below.
  struct Case {
    DosError host;
    int expected;
  } cases[] = {
      {DosError::kSharingViolation, err::kPermissionDenied},
      {DosError::kLockViolation, err::kPermissionDenied},
      {DosError::kWriteProtect, err::kPermissionDenied},
      {DosError::kUnknownUnit, err::kDeviceUnavailable},
      {DosError::kOutOfPaper, err::kOutOfPaper},
      {DosError::kWriteFault, err::kDeviceFault},
      {DosError::kDriveNotReady, err::kDiskNotReady},
      {DosError::kUnknownMedia, err::kDiskMediaError},
      {DosError::kDeviceNotReady, err::kDeviceTimeout},
      {DosError::kCrcError, err::kDeviceIoError},
      {DosError::kReadFault, err::kDeviceIoError},
      {DosError::kGeneralFailure, err::kDeviceIoError},
      {DosError::kAccessDenied, err::kPathFileAccessError},
      {DosError::kInvalidFunction, err::kPathFileAccessError},
  };
  write_file(rig_.dir.file("F.TXT"), "x\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.host));
    {
      // Declared before the service that works through it, so it is destroyed after it.
      FaultyFileSystem faulty(rig_.host->files());
      faulty.fail(FaultyFileSystem::Call::kRead, 1, c.host);
      FileService files(faulty, rig_.host->directories(), rig_.rt->strings);
      files.open_file("F.TXT", 1, FileMode::kRead);
      // The open succeeds because it reads nothing yet; the first read happens when end_of_file
      // needs data to answer, and the failure shows there.
      EXPECT_EQ(error_of([&] { files.end_of_file(1); }), c.expected);
      files.close_files({});
    }
    // The same failure when opening; there an unclassified failure or a plain
    // refusal reads as the open's own errors.
    FaultyFileSystem faulty(rig_.host->files());
    faulty.fail(FaultyFileSystem::Call::kOpenRead, 1, c.host);
    FileService files(faulty, rig_.host->directories(), rig_.rt->strings);
    // kInvalidFunction is the one row that differs: kFileNotFound at an open, kPathFileAccessError
    // during a transfer.
    const int open_expected =
        c.host == DosError::kInvalidFunction ? err::kFileNotFound : c.expected;
    EXPECT_EQ(error_of([&] { files.open_file("F.TXT", 1, FileMode::kRead); }), open_expected);
  }
}

}  // namespace
}  // namespace migra
