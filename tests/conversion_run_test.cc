// The conversion run in-process: the real host on a scratch drive, a recorded
// console, and faults injected into the file system.
#include "conversion/check.h"
#include "conversion/run.h"

#include "conversion/restore.h"
#include "conversion/spelling.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "runtime/bytes.h"
#include "tests/support/program_output.h"
#include "tests/support/runtime_rig.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::FaultyFileSystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// One run of the program in a scratch directory, with "y" as its redirected
// input.
struct ProgramRun : testing::RuntimeRig {
  ProgramRun(const ScratchDir& dir, bool input_console, bool output_console)
      : RuntimeRig(options(dir, input_console, output_console)) {}
  int operator()() { return run(run_conversion); }

  static Options options(const ScratchDir& dir, bool input_console, bool output_console) {
    Options o;
    o.input_console = input_console;
    o.output_console = output_console;
    o.input = "y";
    o.directory = &dir;
    return o;
  }
};

std::string data_file(int lines) {
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    std::string line(242, static_cast<char>('a' + i % 26));
    bytes += line + "\r\n";
  }
  return bytes;
}

// The data file that a first run leaves in `dir` for `old`: the folder that
// a restore meets. Empty where the run did not convert.
std::string converted_in(const ScratchDir& dir, const std::string& old) {
  write_file(dir.file("KIVOTA.DAT"), old);
  ProgramRun convert(dir, false, false);
  if (convert() != 0) return {};
  return read_file(dir.file("KIVOTA.DAT"));
}

TEST(ConversionRunTest, ProgressIsShownAtRow10Column20ForEachLine) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), data_file(3));
  ProgramRun run(dir, false, true);
  EXPECT_EQ(run(), 0);
  std::vector<std::string> progress;
  for (const auto& r : run.display.runs) {
    if (r.row == 10 && r.column >= 20) progress.push_back(std::to_string(r.column) + r.chars);
  }
  EXPECT_EQ(progress, (std::vector<std::string>{"20working ", "28 1 ", "20working ", "28 2 ",
                                                "20working ", "28 3 "}));
  // The last screen: the sign-off on row 1, the cursor on row 2.
  EXPECT_EQ(run.display.runs.back().row, 1);
  EXPECT_EQ(run.display.runs.back().chars, "MIGRA.EXE By Q.Morrant");
  EXPECT_EQ(run.display.cursor.row, 2);
  EXPECT_EQ(run.display.cursor.column, 1);
  EXPECT_EQ(run.display.restores, 1);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 3u * 272u);
}

// Whatever interpreter made the backup, it is read back before the data file
// is replaced, and the replacement names it to be synced first.
TEST(ConversionRunTest, TheBackupIsSyncedBeforeTheReplacement) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), data_file(3));
  ProgramRun run(dir, false, false);
  EXPECT_EQ(run(), 0);
  ASSERT_FALSE(run.faulty->whole_reads.empty());
  EXPECT_EQ(run.faulty->whole_reads.back(), Bytes("kivota.OLD"));
  EXPECT_EQ(run.faulty->synced_files, std::vector<Bytes>({"kivota.OLD"}));
}

TEST(ConversionRunTest, FatalReportWaitsForAKeyOnlyOnTheConsole) {
  struct Case {
    bool input_console, output_console;
    bool waits;
  } cases[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  for (const Case& c : cases) {
    ScratchDir dir;  // no data file: error 53
    ProgramRun run(dir, c.input_console, c.output_console);
    run.keyboard.keys = {Key{'y', 0x15}};
    EXPECT_EQ(run(), 255);
    const std::string report = testing::report("File not found", "1A3C:0116");
    EXPECT_NE(run.streams.output.find(report), std::string::npos) << run.streams.output;
    const std::string wait = "\r\n" + testing::kHitAnyKey + "\r\n";
    EXPECT_EQ(run.streams.output.find(wait) != std::string::npos, c.waits);
    EXPECT_EQ(run.keyboard.waits, c.waits ? 1 : 0);
    EXPECT_EQ(run.keyboard.discards, c.waits ? 2 : 0);
    // What the end of a double-clicked run on Windows goes by.
    EXPECT_EQ(run.rt->ended_in_key_wait, c.waits);
    EXPECT_EQ(run.display.restores, 1);
  }
}

TEST(ConversionRunTest, ReportTexts) {
  EXPECT_EQ(fatal_report(53, CodeAddress{0x1A3C, 0x0116}),
            testing::report("File not found", "1A3C:0116"));
  for (int unprintable : {1, 8, 100, 255}) {
    EXPECT_EQ(fatal_report(unprintable, CodeAddress{0xBEEF, 0x0A}),
              testing::report("Unprintable error", "BEEF:000A"));
  }
  EXPECT_EQ(fatal_report(err::kFarHeapCorrupt, CodeAddress{1, 2}), "\r\nFar heap corrupt\r\n");
  EXPECT_EQ(fatal_report(err::kDosMemoryArenaError, CodeAddress{1, 2}),
            "\r\nDOS memory-arena error\r\n");
  EXPECT_EQ(fatal_report(err::kStringSpaceCorrupt, CodeAddress{1, 2}),
            testing::report("String space corrupt", "0001:0002"));
}

// Every single host fault anywhere in the run either lets it finish or stops
// it with the data file byte for byte as it was and nothing left behind.
TEST(ConversionRunTest, NoSingleFaultLeavesTheDataFileDamaged) {
  const std::string old = data_file(5);
  const FaultyFileSystem::Call calls[] = {
      FaultyFileSystem::Call::kOpenRead,      FaultyFileSystem::Call::kRead,
      FaultyFileSystem::Call::kClose,         FaultyFileSystem::Call::kOpenReplacement,
      FaultyFileSystem::Call::kWrite,         FaultyFileSystem::Call::kTruncate,
      FaultyFileSystem::Call::kCommit,        FaultyFileSystem::Call::kReadWhole,
      FaultyFileSystem::Call::kCountNames,    FaultyFileSystem::Call::kSync,
      FaultyFileSystem::Call::kSyncFile,      FaultyFileSystem::Call::kEntryKind,
      FaultyFileSystem::Call::kTakeAttributes};
  const std::pair<DosError, size_t> faults[] = {
      {DosError::kDiskFull, 1}, {DosError::kGeneralFailure, 0}, {DosError::kAccessDenied, 0}};
  int stopped = 0;
  for (FaultyFileSystem::Call call : calls) {
    for (int nth = 1; nth <= 4; ++nth) {
      for (const auto& [error, short_by] : faults) {
        SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(call) << " #" << nth
                                          << " error " << static_cast<int>(error));
        ScratchDir dir;
        write_file(dir.file("KIVOTA.DAT"), old);
        ProgramRun run(dir, false, false);
        run.faulty->fail(call, nth, error, short_by);
        const int status = run();
        // Stopped by an error, or refused for want of a whole backup.
        if (status == 255 || status == 1) {
          ++stopped;
          EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
        } else {
          EXPECT_EQ(status, 0);
          EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 5u * 272u);
        }
        // The backup, made past the fault injector unless a refusal came
        // first, or the new file's first opening (tried before the backup)
        // failed, holds the old lines.
        const std::set<std::string> entries = directory_entries(dir.path());
        if (entries.count("kivota.OLD") > 0) {
          EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
        } else if (call == FaultyFileSystem::Call::kOpenReplacement && nth == 1) {
          EXPECT_EQ(status, 255);
        } else {
          EXPECT_EQ(status, 1);
        }
        EXPECT_EQ(entries.size(), 1 + entries.count("kivota.OLD"));
      }
    }
  }
  EXPECT_GT(stopped, 10);  // the sweep did reach the failure paths
}

// A sharing violation or a write-protected disk that is no lock of a run
// (another program holding the data file, a read-only share) stops the run
// with error 70, and its closing line says what to do about it.
TEST(ConversionRunTest, ASharingOrWriteProtectErrorIsPermissionDeniedWithItsHint) {
  const std::string old = data_file(3);
  const struct Case {
    const char* what;
    FaultyFileSystem::Call call;
    DosError error;
  } cases[] = {
      {"the data file's opening", FaultyFileSystem::Call::kOpenRead, DosError::kSharingViolation},
      {"the new file's opening", FaultyFileSystem::Call::kOpenReplacement,
       DosError::kSharingViolation},
      {"a write of the new file", FaultyFileSystem::Call::kWrite, DosError::kWriteProtect},
      {"the data file's read", FaultyFileSystem::Call::kRead, DosError::kWriteProtect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old);
    ProgramRun run(dir, false, false);
    run.faulty->fail(c.call, 1, c.error);
    EXPECT_EQ(run(), 255);
    EXPECT_NE(run.streams.output.find("\r\nPermission denied" + testing::kReportedAt),
              std::string::npos)
        << run.streams.output;
    EXPECT_EQ(run.rt->outcome,
              "stopped by error 70 (Permission denied): another run of MIGRA or another program "
              "is using this folder or KIVOTA.DAT: let it end, then start MIGRA again");
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
  }
}

// A failure after the new file has taken the data file's place (the sync of
// the directory) is reported; the data file is converted by then, and the
// backup holds the old lines. A second run changes neither.
TEST(ConversionRunTest, AFailureAfterTheReplacementIsReportedAndARetryIsHarmless) {
  ScratchDir dir;
  const std::string old = data_file(5);
  write_file(dir.file("KIVOTA.DAT"), old);
  write_file(dir.file("KIVOTA.OLD"), old);  // as the interpreter made it
  {
    // The run's host holds the directory until it goes.
    ProgramRun first(dir, false, false);
    first.faulty->fail(FaultyFileSystem::Call::kCommitAfterReplacing, 1, DosError::kWriteFault);
    EXPECT_EQ(first(), 255);
    EXPECT_NE(first.streams.output.find(testing::report("Device fault", "1A3C:0231")),
              std::string::npos)
        << first.streams.output;
    // Never "as it was": the closing line says the file was converted.
    EXPECT_EQ(first.rt->outcome,
              "stopped by error 25 (Device fault) after KIVOTA.DAT was converted: the old data "
              "is in KIVOTA.OLD; check the disk");
  }
  const std::string converted = read_file(dir.file("KIVOTA.DAT"));
  EXPECT_EQ(converted.size(), 5u * 272u);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "KIVOTA.OLD"}));

  ProgramRun second(dir, false, false);
  EXPECT_EQ(second(), 0);
  EXPECT_NE(second.streams.output.find(
                "KIVOTA.DAT is already in the version 1.1 layout. Nothing was changed.\r\n"
                "MIGRA.EXE By Q.Morrant\r\n"),
            std::string::npos)
      << second.streams.output;
  EXPECT_EQ(second.programs.runs, 0);  // no backup over the old lines
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), converted);
  EXPECT_EQ(read_file(dir.file("KIVOTA.OLD")), old);
}

// A backup that the interpreter could not make whole for want of room is
// said to be so, with the room that is needed, and the part of KIVOTA.OLD
// it made (cut inside a line) stands in the way of no later run; where the
// disk has room, a short copy is the interpreter's fault, said as before.
TEST(ConversionRunTest, ABackupCutShortOnAFullDiskSaysHowMuchRoomIsNeeded) {
  const std::string old = data_file(5);  // 1,220 bytes, 1,360 converted
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old);
  {
    ProgramRun full(dir, false, false);
    full.programs.copy_only = 500;
    full.faulty->free_bytes = 0;
    EXPECT_EQ(full(), 1);
    EXPECT_EQ(full.rt->outcome,
              "refused: The disk is full: the backup kivota.OLD could not be made whole, so "
              "KIVOTA.DAT was not converted. The backup and the new KIVOTA.DAT need 2580 bytes, "
              "and the disk has 500 for them. Make room on the disk and start MIGRA again (it "
              "replaces the part of kivota.OLD that was made).");
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
  }
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old.substr(0, 500));
  {
    ProgramRun roomy(dir, false, false);
    roomy.programs.copy_only = 500;
    EXPECT_EQ(roomy(), 1);
    EXPECT_EQ(roomy.rt->outcome.rfind("refused: kivota.OLD is not an exact copy of KIVOTA.DAT", 0),
              0u)
        << roomy.rt->outcome;
  }
  ProgramRun again(dir, false, false);
  EXPECT_EQ(again(), 0) << again.rt->outcome;
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 5u * 272u);
}

// Every sentence that names an option or a command line says it in the
// host's words: "--large" on POSIX; "/large" on Windows, never "--large"; on
// the page, which has no command line, the switch to turn on, the button to
// press or what to pick, never an option or a command. The refusals, the
// hints, the check and the restore.
TEST(ConversionRunTest, SentencesNameTheOptionsInTheHostsWords) {
  std::string lf;
  for (int n = 0; n < 3; ++n) lf += std::string(242, 'a') + "\n";
  const std::string old = data_file(3);
  const struct Case {
    const char* name;
    std::optional<std::string> data;  // none: no KIVOTA.DAT
    std::optional<std::string> backup;
    MainProgram program;
    RunMode mode;
    const char* posix;
    const char* windows;
    const char* page;
    bool large = false;  // the run has the room of --large
  } cases[] = {
      {"lines ended by LF alone", lf, std::nullopt, run_conversion, RunMode::kConvert,
       "Start MIGRA again with --lf, which reads such lines",
       "Start MIGRA again with /lf, which reads such lines",
       "Switch on \"Lines ended by LF alone\", which reads such lines"},
      {"error 14", data_file(240), std::nullopt, run_conversion, RunMode::kConvert,
       "start MIGRA again with --large, which makes room for up to 501 lines",
       "start MIGRA again with /large, which makes room for up to 501 lines",
       "switch on \"Allow up to 501 lines\", which makes room for up to 501 lines"},
      {"error 9", data_file(502), std::nullopt, run_conversion, RunMode::kConvert,
       "too many even with --large", "too many even with /large",
       "too many even with \"Allow up to 501 lines\" switched on", true},
      {"no data file", std::nullopt, std::nullopt, run_conversion, RunMode::kConvert,
       "there is no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)",
       "there is no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)",
       "there is no KIVOTA.DAT in this folder: pick the folder that holds it"},
      {"the check: needs --large", data_file(240), std::nullopt, run_check, RunMode::kCheck,
       "needs --large: without it a run stops", "needs /large: without it a run stops",
       "needs \"Allow up to 501 lines\" switched on: without it a run stops"},
      {"the check: too large", data_file(502), std::nullopt, run_check, RunMode::kCheck,
       "too large even with --large: a run stops with error 14 (Out of string space), and a "
       "run with --large with error 9 (Subscript out of range); KIVOTA.DAT has more than 501 "
       "lines, too many even with the room of --large;",
       "too large even with /large: a run stops with error 14 (Out of string space), and a run "
       "with /large with error 9 (Subscript out of range); KIVOTA.DAT has more than 501 lines, "
       "too many even with the room of /large;",
       "too large even with \"Allow up to 501 lines\" switched on: a run stops with error 14 "
       "(Out of string space), and a run with \"Allow up to 501 lines\" switched on with error 9 "
       "(Subscript out of range); KIVOTA.DAT has more than 501 lines, too many even with the "
       "room that \"Allow up to 501 lines\" gives;"},
      {"the check: LF", lf, std::nullopt, run_check, RunMode::kCheck,
       "Start MIGRA again with --lf,", "Start MIGRA again with /lf,",
       "Switch on \"Lines ended by LF alone\","},
      {"the restore: changed since", data_file(2), old, run_restore, RunMode::kRestore,
       "then run --restore again.", "then run /restore again.",
       "then press \"Put the backup KIVOTA.OLD back\" again."},
  };
  for (const Case& c : cases) {
    for (const Conventions conventions :
         {Conventions::kPosix, Conventions::kWindows, Conventions::kPage}) {
      SCOPED_TRACE(std::string(c.name) + ", conventions " +
                   std::to_string(static_cast<int>(conventions)));
      ScratchDir dir;
      if (c.data) write_file(dir.file("KIVOTA.DAT"), *c.data);
      if (c.backup) write_file(dir.file("KIVOTA.OLD"), *c.backup);
      testing::RuntimeRig::Options options = ProgramRun::options(dir, false, false);
      options.run_options.conventions = conventions;
      options.run_options.mode = c.mode;
      options.run_options.large = c.large;
      testing::RuntimeRig rig(options);
      rig.run(c.program);
      const std::string& said = rig.rt->outcome;
      const char* expected = conventions == Conventions::kPosix     ? c.posix
                             : conventions == Conventions::kWindows ? c.windows
                                                                    : c.page;
      EXPECT_NE(said.find(expected), std::string::npos) << said;
      if (conventions != Conventions::kPosix) {
        EXPECT_EQ(said.find("--"), std::string::npos) << said;
      }
      if (conventions == Conventions::kPage) {
        for (const char* command : {"/large", "/lf", "/check", "/restore", "migra "}) {
          EXPECT_EQ(said.find(command), std::string::npos) << command << ": " << said;
        }
      }
    }
  }
}

// The words of each host for each option and command line that a sentence
// names, as whole words only: an option inside another word stays as it is.
TEST(ConversionRunTest, OptionsAreSpelledAsWholeWords) {
  const struct Case {
    const char* sentence;
    const char* windows;
    const char* page;
  } cases[] = {
      {"with --large.", "with /large.", "with \"Allow up to 501 lines\" switched on."},
      {"(--restore)", "(/restore)", "(\"Put the backup KIVOTA.OLD back\")"},
      {"migra --help", "migra /?", "migra --help"},
      {"migra -q DIR", "migra /q DIR", "migra -q DIR"},
      {"--largest --lfs non-quoted x--check", "--largest --lfs non-quoted x--check",
       "--largest --lfs non-quoted x--check"},
      // The page's interpreter is its own: no COMSPEC for its user to check.
      {"the disk has room, and that COMSPEC, if it is set, names a command interpreter that can "
       "copy files, then start MIGRA again.",
       "the disk has room, and that COMSPEC, if it is set, names a command interpreter that can "
       "copy files, then start MIGRA again.",
       "the disk has room, then start MIGRA again."},
      {"Check the disk and the command interpreter (COMSPEC), move KIVOTA.OLD away",
       "Check the disk and the command interpreter (COMSPEC), move KIVOTA.OLD away",
       "Check the disk, move KIVOTA.OLD away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(spelled_for(c.sentence, Conventions::kPosix), c.sentence);
    EXPECT_EQ(spelled_for(c.sentence, Conventions::kWindows), c.windows);
    EXPECT_EQ(spelled_for(c.sentence, Conventions::kPage), c.page);
  }
}

// A commit whose answer did not come (a share lost while it answered) may
// have put the new file in place or not: the closing line says that MIGRA
// cannot tell, and how to find out.
TEST(ConversionRunTest, ACommitNotAnsweredSaysItCannotTell) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), data_file(5));
  ProgramRun run(dir, false, false);
  run.faulty->fail(FaultyFileSystem::Call::kCommitUnanswered, 1, DosError::kGeneralFailure);
  EXPECT_EQ(run(), 255);
  EXPECT_NE(run.rt->outcome.find(": KIVOTA.DAT may have been converted, MIGRA cannot tell; once "
                                 "the folder can be reached again, run migra --check, which tells"),
            std::string::npos)
      << run.rt->outcome;
}

// The whole-file reads of the checks, in order: the data file and an earlier
// backup before the backup; the backup after the load (what the load read
// stands for the data file then); and both again just before the
// replacement. A failure of any refuses with a sentence that says what
// failed, with the data file as it was and no file of the run's own left; a
// read refused where there is no backup at all is no backup.
TEST(ConversionRunTest, AFailedInspectionRefusesTheReplacementAndSaysWhy) {
  const std::string old = data_file(3);
  const std::vector<Bytes> reads = {"KIVOTA.DAT", "kivota.OLD", "kivota.OLD", "KIVOTA.DAT",
                                    "kivota.OLD"};
  struct Case {
    int nth;
    DosError error;
    const char* refusal;  // nullptr: the run converts
    size_t checked;       // the reads made: each check reads its files before it decides
  } cases[] = {
      // Held by another program at the first inspection only: what the backup
      // holds was never checked against it.
      {1, DosError::kSharingViolation,
       "KIVOTA.DAT could not be read when MIGRA first looked at it (another program may have "
       "held it)",
       1},
      {2, DosError::kAccessDenied, nullptr, 5},
      {2, DosError::kReadFault, "The disk or network share reported an error while MIGRA looked",
       2},
      {3, DosError::kReadFault, "KIVOTA.OLD could not be read back", 3},
      {4, DosError::kSharingViolation, "KIVOTA.DAT changed while MIGRA was running", 5},
      {4, DosError::kReadFault, "KIVOTA.DAT could not be read again", 5},
      {5, DosError::kGeneralFailure, "KIVOTA.OLD could not be read back", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nth << " " << static_cast<int>(c.error));
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old);
    ProgramRun run(dir, false, false);
    run.faulty->fail(FaultyFileSystem::Call::kReadWhole, c.nth, c.error);
    if (!c.refusal) {
      EXPECT_EQ(run(), 0) << run.streams.output;
      EXPECT_EQ(run.faulty->whole_reads, reads);
      continue;
    }
    EXPECT_EQ(run(), 1);
    EXPECT_NE(run.streams.output.find(testing::spelled_as_in(dir.path(), c.refusal)),
              std::string::npos)
        << run.streams.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
    EXPECT_EQ(run.faulty->whole_reads,
              std::vector<Bytes>(reads.begin(), reads.begin() + static_cast<long>(c.checked)));
    std::set<std::string> left = directory_entries(dir.path());
    left.erase("KIVOTA.DAT");
    left.erase("kivota.OLD");
    EXPECT_TRUE(left.empty()) << *left.begin();
  }
  // Without a fault: the same reads, and the conversion.
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old);
  ProgramRun run(dir, false, false);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(run.faulty->whole_reads, reads);
}

// A backup that cannot be synced when the new data file is committed stops
// the commit: the report of the close, and the data file as it was.
TEST(ConversionRunTest, ABackupThatCannotBeSyncedStopsTheCommit) {
  const std::string old = data_file(3);
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old);
  ProgramRun run(dir, false, false);
  run.faulty->fail(FaultyFileSystem::Call::kSyncFile, 1, DosError::kNone);
  EXPECT_EQ(run(), 255);
  EXPECT_NE(run.streams.output.find(testing::kReportedAt + "1A3C:0231"), std::string::npos)
      << run.streams.output;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
}

// An edit made while the new file is written and synced is not lost: the
// data file is read once more just before the rename, and a change refuses
// the replacement, with the new file gone and the edit in the data file.
// A failed sync is the close's fatal report, with nothing replaced.
TEST(ConversionRunTest, AnEditDuringTheSyncIsKept) {
  const std::string old = data_file(3);
  const std::string edited = old + std::string(242, 'z') + "\r\n";
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), old);
  ProgramRun run(dir, false, false);
  run.faulty->during_sync = [&] { write_file(dir.file("KIVOTA.DAT"), edited); };
  EXPECT_EQ(run(), 1);
  EXPECT_NE(run.streams.output.find("KIVOTA.DAT changed while MIGRA was running"),
            std::string::npos)
      << run.streams.output;
  EXPECT_EQ(run.streams.output.find("have been converted"), std::string::npos);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), edited);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));

  ScratchDir failing;
  write_file(failing.file("KIVOTA.DAT"), old);
  ProgramRun failed(failing, false, false);
  failed.faulty->fail(FaultyFileSystem::Call::kSync, 1, DosError::kWriteFault);
  EXPECT_EQ(failed(), 255);
  EXPECT_NE(failed.streams.output.find(testing::kReportedAt + "1A3C:0231"), std::string::npos)
      << failed.streams.output;
  EXPECT_EQ(read_file(failing.file("KIVOTA.DAT")), old);
  EXPECT_EQ(directory_entries(failing.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
}

// A restore reads the data file once more just before the backup takes its
// place: an edit made meanwhile (where no lock holds) is kept, the new file
// is gone, and the restore refuses.
TEST(RestoreRunTest, AnEditDuringTheRestoreIsKept) {
  const std::string old = data_file(3);
  ScratchDir dir;
  const std::string converted = converted_in(dir, old);
  ASSERT_FALSE(converted.empty());
  const std::string edited = converted + std::string(270, 'z') + "\r\n";
  ProgramRun restore(dir, false, false);
  restore.faulty->during_sync = [&] { write_file(dir.file("KIVOTA.DAT"), edited); };
  EXPECT_EQ(restore.run(run_restore), 1);
  EXPECT_NE(restore.rt->outcome.find("KIVOTA.DAT changed while MIGRA was putting the backup back"),
            std::string::npos)
      << restore.rt->outcome;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), edited);
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
}

// On a share whose client shows a file as it was a moment before (a stale
// size cuts a read short), a restore takes the reads that disagree with what
// it expects as changes only while they last: a view that turns true in one
// of the inspections taken again, a short wait apart, is restored; one that stays
// is refused, with nothing changed.
TEST(RestoreRunTest, AStaleReadIsInspectedAgainBeforeARefusal) {
  const struct Case {
    const char* name;
    const char* file;           // the file whose reads are stale
    std::set<int> stale_reads;  // which of its reads (from 1)
    int status;
  } cases[] = {
      {"the data file, at the first inspection", "KIVOTA.DAT", {1}, 0},
      {"the data file, at the first inspection and two again", "KIVOTA.DAT", {1, 2, 3}, 0},
      {"the data file, just before the backup takes its place", "KIVOTA.DAT", {2}, 0},
      {"the backup, at the first inspection", "KIVOTA.OLD", {1}, 0},
      {"the data file, at every inspection", "KIVOTA.DAT", {1, 2, 3, 4, 5, 6, 7, 8}, 1},
  };
  const std::string old = data_file(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string converted = converted_in(dir, old);
    ASSERT_FALSE(converted.empty());
    ProgramRun restore(dir, false, false);
    int reads = 0;
    restore.faulty->after_read_whole = [&](const Bytes& path, Bytes& contents) {
      if (fold_upper(path) != c.file) return;
      // A size known from before the file was replaced: the read stops short.
      if (c.stale_reads.contains(++reads)) contents.resize(contents.size() / 2);
    };
    EXPECT_EQ(restore.run(run_restore), c.status) << restore.rt->outcome;
    if (c.status == 0) {
      EXPECT_EQ(restore.rt->outcome.rfind("restored: KIVOTA.DAT holds kivota.OLD's 5 lines", 0), 0u)
          << restore.rt->outcome;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
    } else {
      EXPECT_EQ(restore.rt->outcome.rfind(
                    "restore refused: KIVOTA.DAT is not the conversion of kivota.OLD", 0),
                0u)
          << restore.rt->outcome;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), converted);
    }
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

// The run's inspection before the backup, on a share whose client shows the data
// file as it knew it a moment before (cut short at its old size), beside
// the backup of an earlier run: inspected again, the backup is the data
// file's copy, and the run goes on; a difference that lasts is refused.
TEST(ConversionRunTest, AStaleReadIsInspectedAgainBeforeTheBackupIsRefused) {
  const std::string old = data_file(5);
  for (const int stale : {1, 6}) {
    SCOPED_TRACE(stale);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old);
    write_file(dir.file("kivota.OLD"), old);  // a run that stopped after its backup
    ProgramRun run(dir, false, false);
    int reads = 0;
    run.faulty->after_read_whole = [&](const Bytes& path, Bytes& contents) {
      if (fold_upper(path) == "KIVOTA.DAT" && ++reads <= stale) {
        contents.resize(contents.size() / 2);
      }
    };
    if (stale == 1) {
      EXPECT_EQ(run(), 0) << run.streams.output;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")).size(), 5u * 272u);
    } else {
      EXPECT_EQ(run(), 1);
      EXPECT_NE(run.streams.output.find("kivota.OLD already holds other data"), std::string::npos)
          << run.streams.output;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old);
    }
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
  }
}

// A restore whose new file cannot take the data file's place says that
// nothing was changed only where the data file is as it was: a failure
// reported after the rename (the directory not synced) says what it holds.
TEST(RestoreRunTest, AFailedReplacementSaysWhatTheDataFileHolds) {
  const struct Case {
    FaultyFileSystem::Call call;
    const char* outcome;  // how it begins
    bool replaced;
  } cases[] = {
      {FaultyFileSystem::Call::kOpenReplacement, "restore refused: KIVOTA.DAT could not be written",
       false},
      {FaultyFileSystem::Call::kCommit, "restore refused: KIVOTA.DAT could not be written", false},
      {FaultyFileSystem::Call::kCommitAfterReplacing,
       "restore not confirmed: KIVOTA.DAT holds KIVOTA.OLD's bytes now, but the disk reported an "
       "error",
       true},
  };
  const std::string old = data_file(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    ScratchDir dir;
    const std::string converted = converted_in(dir, old);
    ASSERT_FALSE(converted.empty());
    ProgramRun restore(dir, false, false);
    restore.faulty->fail(c.call, 1, DosError::kWriteFault);
    EXPECT_EQ(restore.run(run_restore), 1);
    EXPECT_EQ(restore.rt->outcome.rfind(testing::spelled_as_in(dir.path(), c.outcome), 0), 0u)
        << restore.rt->outcome;
    EXPECT_EQ(restore.rt->outcome.ends_with(" Nothing was changed."), !c.replaced)
        << restore.rt->outcome;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.replaced ? old : converted);
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old);
    EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>({"KIVOTA.DAT", "kivota.OLD"}));
  }
}

}  // namespace
}  // namespace migra
