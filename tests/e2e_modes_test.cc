// End to end: the look before a run (--check), the directory argument, the
// restore (--restore) and the closing line on standard error. A look never
// changes the directory and never disagrees with the run that follows it; a
// restore puts the exact old bytes back, and only over their conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/data_files.h"
#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::directory_entries;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::v10_file;
using testing::v11_file;
using testing::write_file;

// A start of migra in `directory` with `args`, "y" as its keys.
ProcessResult migra(const std::string& directory, std::vector<std::string> args,
                    const std::string& keys = "y", std::vector<std::string> env = {}) {
  ProcessSpec spec = testing::migra_spec(directory, keys);
  spec.args = std::move(args);
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  return testing::run_process(spec);
}

// What a directory holds: every entry's bytes and modification time.
std::map<std::string, std::pair<std::string, long long>> snapshot(const std::string& dir) {
  std::map<std::string, std::pair<std::string, long long>> entries;
  for (const std::string& name : directory_entries(dir)) {
    struct stat st {};
    const std::string path = dir + "/" + name;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    const long long time = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    entries[name] = {S_ISREG(st.st_mode) ? read_file(path) : std::string("(not a file)"), time};
  }
  return entries;
}

// v1.0 lines of `width` characters (all of it text), CR LF ended.
std::string short_lines(int lines, size_t width) {
  std::string bytes;
  for (int n = 0; n < lines; ++n)
    bytes += std::string(width, static_cast<char>('a' + n % 26)) + "\r\n";
  return bytes;
}

std::string lf_only(int lines) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) bytes += testing::v10_line(n) + "\n";
  return bytes;
}

struct DataSetup {
  const char* name;
  std::function<void(const ScratchDir&)> make;
  int status;           // the look's status
  const char* verdict;  // how the verdict begins
};

// A setup whose directory holds only KIVOTA.DAT with `bytes`.
std::function<void(const ScratchDir&)> data_file_of(std::string bytes) {
  return
      [bytes = std::move(bytes)](const ScratchDir& d) { write_file(d.file("KIVOTA.DAT"), bytes); };
}

const std::vector<DataSetup>& every_kind() {
  static const std::vector<DataSetup> setups = {
      {"12 full lines", data_file_of(v10_file(12)), 0, "would convert (version 1.0, 12 lines)"},
      {"kivota.dat, lower case",
       [](const ScratchDir& d) { write_file(d.file("kivota.dat"), v10_file(3)); }, 0,
       "would convert (version 1.0, 3 lines)"},
      {"an empty data file", data_file_of(""), 0, "would convert (version 1.0, 0 lines)"},
      {"converted already", data_file_of(v11_file(12)), 3,
       "already in the version 1.1 layout (12 lines)"},
      {"233 full lines", data_file_of(v10_file(233)), 0, "would convert"},
      {"234 full lines", data_file_of(v10_file(234)), 4, "needs --large"},
      {"240 lines of 25 characters", data_file_of(short_lines(240, 25)), 4, "needs --large"},
      {"501 full lines", data_file_of(v10_file(501)), 4, "needs --large"},
      {"502 full lines", data_file_of(v10_file(502)), 5, "too large even with --large"},
      {"LF-only line ends", data_file_of(lf_only(5)), 6,
       "would be refused: The lines of KIVOTA.DAT end in LF alone"},
      {"a backup with other data",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_file(4));
         write_file(d.file("KIVOTA.OLD"), v10_file(2));
       },
       6, "would be refused: KIVOTA.OLD already holds other data"},
      {"two data files in different cases",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_file(4));
         write_file(d.file("kivota.dat"), v10_file(2));
       },
       6, "would be refused: This directory holds more than one KIVOTA.DAT"},
      {"text past column 242", data_file_of(v10_file(2) + v11_file(1)), 6,
       "would be refused: Line 3 of KIVOTA.DAT has text past column 242"},
      {"a line of 270 characters among v1.0 lines",
       data_file_of(v10_file(2) + testing::v10_line(3) + std::string(28, ' ') + "\r\n"), 6,
       "would be refused: Line 3 of KIVOTA.DAT is 270 characters long, as a converted line is; "
       "line 1 is not"},
      {"a NUL byte in a line", data_file_of(v10_file(1) + "ab" + std::string(1, '\0') + "c\r\n"), 6,
       "would be refused: Line 2 of KIVOTA.DAT holds a NUL byte (code 0) in column 3"},
      {"data after an end-of-file mark", data_file_of(v10_file(2) + "\x1a" + v10_file(1)), 6,
       "would be refused: Line 3 of KIVOTA.DAT holds an end-of-file mark (Ctrl-Z, code 26) in "
       "column 1, and more data after it"},
      {"end-of-file marks after the last line",
       data_file_of(v10_file(3) + "\x1a\x1a\r\n\x1a\n" + std::string(300, '\x1a')), 0,
       "would convert (version 1.0, 3 lines)"},
      {"a data file that is a link to the backup",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), v10_file(4));
         std::filesystem::create_symlink("KIVOTA.OLD", d.file("KIVOTA.DAT"));
       },
       6, "would be refused: KIVOTA.DAT is only a link to KIVOTA.OLD, which holds the data"},
      {"no data file", [](const ScratchDir&) {}, 7, "no data file: there is no KIVOTA.DAT"},
      {"a directory named KIVOTA.DAT",
       [](const ScratchDir& d) { std::filesystem::create_directory(d.file("KIVOTA.DAT")); }, 7,
       "no data file that can be read"},
  };
  return setups;
}

// Every verdict, its status and its line; nothing in the directory changes,
// not a name, a byte or a time.
TEST(CheckTest, EveryVerdictHasItsStatusAndTouchesNothing) {
  for (const DataSetup& setup : every_kind()) {
    SCOPED_TRACE(setup.name);
    ScratchDir dir;
    setup.make(dir);
    const auto before = snapshot(dir.path());
    const ProcessResult r = migra(dir.path(), {"--check"}, "");
    EXPECT_EQ(r.status, setup.status) << r.output << r.errors;
    const std::string prefix = "migra: " + dir.path() + ": " + setup.verdict;
    EXPECT_EQ(r.output.rfind(prefix, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;  // one line
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// --check --large predicts a run with --large; a directory that does not
// exist is no data file, and is not made.
TEST(CheckTest, LargeAndMissingDirectories) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v10_file(501));
  ProcessResult r = migra(dir.path(), {"--check", "--large"}, "");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "migra: " + dir.path() + ": would convert (version 1.0, 501 lines)\n");

  r = migra(dir.path(), {"--check", "gone"}, "");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.output, "migra: gone: no data file: the directory does not exist\n");
  EXPECT_FALSE(testing::path_exists(dir.file("gone")));
}

// Several directories: one line each, in their order, and the highest
// status; KIVOTA is not looked at when directories are given.
TEST(CheckTest, SeveralDirectoriesGiveTheHighestStatus) {
  ScratchDir top;
  for (const char* name : {"a", "b", "c"}) std::filesystem::create_directory(top.file(name));
  write_file(top.file("a/KIVOTA.DAT"), v10_file(3));
  write_file(top.file("b/KIVOTA.DAT"), v11_file(3));
  write_file(top.file("c/KIVOTA.DAT"), v10_file(300));
  const ProcessResult r =
      migra(top.path(), {"--check", "a", "b", "c/KIVOTA.DAT"}, "", {"KIVOTA=/nonexistent"});
  EXPECT_EQ(r.status, 4) << r.output << r.errors;
  EXPECT_EQ(r.output,
            "migra: a: would convert (version 1.0, 3 lines)\n"
            "migra: b: already in the version 1.1 layout (3 lines), nothing to do\n"
            "migra: c/: needs --large: without it a run stops with error 14 (Out of string "
            "space) (300 lines)\n");
  EXPECT_EQ(migra(top.path(), {"--check", "a", "b"}, "").status, 3);
}

// A look and the run after it agree, over every kind of data file: the
// verdict is what the run then does.
TEST(CheckTest, TheLookAndTheRunAgree) {
  for (const DataSetup& setup : every_kind()) {
    SCOPED_TRACE(setup.name);
    ScratchDir dir;
    setup.make(dir);
    const int verdict = migra(dir.path(), {"--check"}, "").status;
    const auto before = snapshot(dir.path());
    const ProcessResult run = migra(dir.path(), {});
    switch (verdict) {
      case 0:
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.output.ends_with(testing::kCompletion + testing::kSignOff)) << run.output;
        break;
      case 3:
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_NE(run.output.find("already in the version 1.1 layout"), std::string::npos);
        break;
      case 4: {
        EXPECT_EQ(run.status, 255) << run.output;
        EXPECT_NE(run.output.find("Out of string space"), std::string::npos) << run.output;
        // With --large it converts, as the look said.
        ScratchDir again;
        setup.make(again);
        const ProcessResult large = migra(again.path(), {"--large"});
        EXPECT_EQ(large.status, 0) << large.output;
        EXPECT_TRUE(large.output.ends_with(testing::kCompletion + testing::kSignOff));
        break;
      }
      case 5:
        EXPECT_EQ(run.status, 255) << run.output;
        EXPECT_EQ(migra(dir.path(), {"--large"}).status, 255);
        break;
      case 6:
        EXPECT_EQ(run.status, 1) << run.output;
        break;
      case 7:
        EXPECT_EQ(run.status, 255) << run.output;
        break;
      default:
        ADD_FAILURE() << "status " << verdict;
    }
    if (verdict != 0) {
      // Whatever else: nothing converted.
      for (const auto& [name, entry] : snapshot(dir.path())) {
        if (name.size() == 10 && (name[7] == 'D' || name[7] == 'd')) {
          EXPECT_EQ(entry.first, before.at(name).first) << name;
        }
      }
    }
  }
}

// The string-space edge found by the look is the run's, line for line: the
// last number of full lines that converts without --large, and one more.
TEST(CheckTest, TheEdgeOfTheRoomIsTheRunsOwn) {
  for (int lines : {233, 234}) {
    SCOPED_TRACE(lines);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(lines));
    const int verdict = migra(dir.path(), {"--check"}, "").status;
    const int run = migra(dir.path(), {}).status;
    EXPECT_EQ(verdict == 0, run == 0) << verdict << " " << run;
  }
}

// ------------------------------------------------------------ DIR

TEST(DirectoryArgumentTest, ADirectoryOrItsDataFileIsTheDataDirectory) {
  ScratchDir top, elsewhere;
  std::filesystem::create_directory(top.file("data"));
  for (const std::string& arg :
       {top.file("data"), top.file("data") + "/kivota.dat", top.file("data") + "/KIVOTA.DAT"}) {
    SCOPED_TRACE(arg);
    std::filesystem::remove_all(top.file("data"));
    std::filesystem::create_directory(top.file("data"));
    write_file(top.file("data/kivota.dat"), v10_file(3));
    // From another folder, and winning over KIVOTA.
    const ProcessResult r = migra(elsewhere.path(), {arg}, "y", {"KIVOTA=/nonexistent"});
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(read_file(top.file("data/kivota.dat")), v11_file(3));
    EXPECT_EQ(read_file(top.file("data/kivota.OLD")), v10_file(3));
    EXPECT_TRUE(directory_entries(elsewhere.path()).empty());
    EXPECT_EQ(r.errors.rfind("migra: " + top.file("data"), 0), 0u) << r.errors;
    EXPECT_TRUE(r.errors.ends_with(": converted 3 lines; the old data is in KIVOTA.OLD\n"))
        << r.errors;
  }
}

// A missing directory is offered for creation, as a missing KIVOTA is.
TEST(DirectoryArgumentTest, AMissingDirectoryIsOfferedAsKivotaWouldBe) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v10_file(2));
  const ProcessResult r = migra(dir.path(), {"new"}, "yy");
  EXPECT_NE(r.output.find("new does not exist. Create ?y\r\nnew directory created."),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("new")));
}

// Any other file, or two directories for a conversion or a restore: exit 2,
// one sentence on standard error, nothing shown and nothing touched.
TEST(DirectoryArgumentTest, OtherFilesAndSecondDirectoriesAreRefused) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), v10_file(2));
  write_file(dir.file("notes.txt"), "notes\n");
  std::filesystem::create_directory(dir.file("other"));
  const struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"notes.txt"},
       "migra: 'notes.txt' is a file, not a directory or a KIVOTA.DAT; nothing was done (try "
       "'migra --help')\n"},
      {{".", "other"},
       "migra: one directory at a time for a conversion (only --check takes several); nothing "
       "was done\n"},
      {{"--restore", ".", "other"},
       "migra: one directory at a time for --restore (only --check takes several); nothing was "
       "done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto before = snapshot(dir.path());
    const ProcessResult r = migra(dir.path(), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, c.error);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// ------------------------------------------------------------ the closing line

TEST(ClosingLineTest, SaysWhatHappenedUnlessQuiet) {
  const struct Case {
    const char* name;
    std::string data;
    std::string keys;
    std::vector<std::string> args;
    std::string closing;  // after "migra: DIR: "; empty: none
  } cases[] = {
      {"answered N", v10_file(2), "n", {}, "left unchanged (the answer was not Y)"},
      {"converted", v10_file(2), "y", {}, "converted 2 lines; the old data is in KIVOTA.OLD"},
      {"quiet", v10_file(2), "y", {"-q"}, ""},
      {"already converted",
       v11_file(2),
       "y",
       {},
       "already in the version 1.1 layout, left unchanged"},
      {"refused", lf_only(2), "y", {"--quiet", "--"}, ""},
      {"error 14",
       v10_file(240),
       "y",
       {},
       "stopped by error 14 (Out of string space): start MIGRA again with --large, which makes "
       "room for up to 501 lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), c.data);
    std::vector<std::string> args = c.args;
    if (!args.empty() && args.back() == "--") args.push_back(dir.path());
    const ProcessResult r = migra(dir.path(), args, c.keys);
    EXPECT_EQ(r.errors, c.closing.empty() ? "" : "migra: " + dir.path() + ": " + c.closing + "\n");
  }
  ScratchDir dir;
  write_file(dir.file("KIVOTA.DAT"), lf_only(2));
  const ProcessResult r = migra(dir.path(), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors.rfind("migra: " + dir.path() + ": refused: The lines of KIVOTA.DAT end", 0),
            0u)
      << r.errors;
}

// ------------------------------------------------------------ --restore

// After a conversion, whatever the data file's name: one data file, under
// its own name, holds the original bytes again; the backup stays, and a
// conversion runs again.
TEST(RestoreTest, PutsTheOriginalBackAfterAConversion) {
  for (const char* name : {"KIVOTA.DAT", "kivota.dat"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string original = v10_file(5);
    write_file(dir.file(name), original);
    ASSERT_EQ(migra(dir.path(), {}).status, 0);
    const ProcessResult r = migra(dir.path(), {"--restore"}, "");
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.output, "migra: " + dir.path() +
                            ": restored: KIVOTA.DAT holds KIVOTA.OLD's 5 lines again; KIVOTA.OLD "
                            "is kept, so MIGRA can convert it again\n");
    EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{name, "kivota.OLD"}));
    EXPECT_EQ(read_file(dir.file(name)), original);
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), original);
    // And again: a conversion, as the first.
    const ProcessResult again = migra(dir.path(), {});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(read_file(dir.file(name)), v11_file(5));
  }
}

// A backup that kept the name KIVOTA.OLD, and no data file at all: the data
// file is made as KIVOTA.DAT.
TEST(RestoreTest, WithoutADataFileTheBackupBecomesKivotaDat) {
  ScratchDir dir;
  write_file(dir.file("KIVOTA.OLD"), v10_file(3));
  const ProcessResult r = migra(dir.path(), {"--restore", dir.path()}, "");
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{"KIVOTA.DAT", "KIVOTA.OLD"}));
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v10_file(3));
}

// Every restore that would lose something, or has nothing to put back, is
// refused with one sentence and status 1, and changes nothing.
TEST(RestoreTest, RefusalsChangeNothing) {
  const struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> make;
    const char* reason;
  } cases[] = {
      {"the converted file edited since",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), v10_file(3));
         write_file(d.file("KIVOTA.DAT"), v11_file(3) + v11_file(1));
       },
       "KIVOTA.DAT is not the conversion of KIVOTA.OLD"},
      {"no backup", data_file_of(v11_file(3)), "there is no KIVOTA.OLD here"},
      {"two backups",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), v10_file(3));
         write_file(d.file("kivota.old"), v10_file(2));
       },
       "this directory holds more than one KIVOTA.OLD"},
      {"a backup in the version 1.1 layout",
       [](const ScratchDir& d) { write_file(d.file("KIVOTA.OLD"), v11_file(3)); },
       "KIVOTA.OLD is not in the version 1.0 layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.make(dir);
    const auto before = snapshot(dir.path());
    const ProcessResult r = migra(dir.path(), {"--restore"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors.rfind("migra: " + dir.path() + ": restore refused: " + c.reason, 0), 0u)
        << r.errors;
    EXPECT_TRUE(r.errors.ends_with(" Nothing was changed.\n")) << r.errors;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace migra
