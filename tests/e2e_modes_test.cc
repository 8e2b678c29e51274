// End to end: the check before a run (--check), the directory argument, the
// restore (--restore) and the closing line on standard error. A check never
// changes the directory and never disagrees with the run that follows it; a
// restore puts the exact old bytes back, and only over their conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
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

// v1.0 lines filled with blanks to `width` characters, CR LF ended.
std::string padded_lines(int lines, size_t width) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) {
    const std::string line = testing::v10_line(n);
    bytes += line + std::string(width - line.size(), ' ') + "\r\n";
  }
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
  int status;           // the check's status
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
      {"502 full lines", data_file_of(v10_file(502)), 5,
       "too large even with --large: a run stops with error 14 (Out of string space), and a "
       "run with --large with error 9 (Subscript out of range); KIVOTA.DAT has more than 501 "
       "lines"},
      {"40 lines of 8,000 characters, blank past column 242", data_file_of(padded_lines(40, 8000)),
       5,
       "too large even with --large: a run stops with error 14 (Out of string space); "
       "KIVOTA.DAT is too large to convert even with the room of --large"},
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
       6, "would be refused: This folder holds more than one KIVOTA.DAT"},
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
  // -q leaves out a run's closing line, never the check's verdict.
  EXPECT_EQ(migra(dir.path(), {"--check", "-q", "--large"}, "").output, r.output);
  // One line more is error 9 for a --large run: too large.
  write_file(dir.file("KIVOTA.DAT"), v10_file(502));
  r = migra(dir.path(), {"--check", "--large"}, "");
  EXPECT_EQ(r.status, 5) << r.output;
  EXPECT_EQ(r.output, "migra: " + dir.path() +
                          ": too large even with --large: a run stops with error 9 (Subscript "
                          "out of range); KIVOTA.DAT has more than 501 lines, too many even with "
                          "the room of --large; KIVOTA.DAT as it was\n");

  r = migra(dir.path(), {"--check", "gone"}, "");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "migra: 'gone': there is no such folder; nothing was done\n");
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
  // The highest, wherever it stands.
  EXPECT_EQ(migra(top.path(), {"--check", "c", "b", "a"}, "").status, 4);
}

// A check and the run after it agree, over every kind of data file: the
// verdict is what the run then does.
TEST(CheckTest, TheCheckAndTheRunAgree) {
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
        // With --large it converts, as the check said.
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

// Where a run would stop with an error before it changes anything, the check
// says so with the run's own words: the verdict is "a run stops with" what
// the run's closing line says after "stopped by", and the run leaves no
// backup behind.
TEST(CheckTest, SaysTheErrorTheRunMeetsInTheRunsWords) {
  std::optional<uid_t> user;
  if (geteuid() == 0) user = testing::unprivileged_user();
  const struct Case {
    const char* name;
    mode_t data_mode = 0644;
    mode_t directory_mode = 0755;
    std::vector<std::string> env;
    bool unprivileged = false;  // as a user the modes bind
    bool folder_gone = false;   // the current folder is removed before the start
  } cases[] = {
      {"a read-only data file", 0444, 0755, {}, true},
      {"a folder that cannot be written", 0644, 0555, {}, true},
      {"COMSPEC naming no program", 0644, 0755, {"COMSPEC=/nonexistent/command.com"}},
      {"the current folder removed", 0644, 0755, {}, false, true},
  };
  for (const Case& c : cases) {
    if (c.unprivileged && geteuid() == 0 && !user) continue;
    SCOPED_TRACE(c.name);
    ScratchDir top;
    chmod(top.path().c_str(), 0755);
    const std::string dir = top.file("data");
    std::filesystem::create_directory(dir);
    write_file(dir + "/KIVOTA.DAT", v10_file(3));
    if (c.unprivileged && user) {
      ASSERT_EQ(chown(dir.c_str(), *user, *user), 0);
      ASSERT_EQ(chown((dir + "/KIVOTA.DAT").c_str(), *user, *user), 0);
    }
    chmod((dir + "/KIVOTA.DAT").c_str(), c.data_mode);
    chmod(dir.c_str(), c.directory_mode);
    auto start = [&](std::vector<std::string> args) {
      ProcessSpec spec = testing::migra_spec(dir, "y");
      spec.env.insert(spec.env.end(), c.env.begin(), c.env.end());
      if (c.unprivileged) spec.run_as = user;
      const ScratchDir gone;
      if (c.folder_gone) {
        // Started in a folder that is gone by the time it runs.
        spec.directory = gone.path();
        args.insert(args.begin(), {"-c", "rmdir \"$PWD\" && exec \"$0\" \"$@\"", spec.program});
        spec.program = "/bin/sh";
      }
      spec.args = std::move(args);
      return testing::run_process(spec);
    };
    const ProcessResult check = start({"--check"});
    const ProcessResult run = start({});
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(run.status, 255) << run.output << run.errors;
    const size_t by = run.errors.find(": stopped by ");
    ASSERT_NE(by, std::string::npos) << run.errors;
    const std::string label = run.errors.substr(0, by);
    const std::string said = run.errors.substr(by + 13, run.errors.size() - by - 14);
    EXPECT_EQ(check.status, 8) << check.output;
    EXPECT_EQ(check.output, label + ": a run stops with " + said + "; KIVOTA.DAT as it was\n");
    EXPECT_EQ(read_file(dir + "/KIVOTA.DAT"), v10_file(3));
    EXPECT_EQ(directory_entries(dir), std::set<std::string>{"KIVOTA.DAT"});
  }
}

// The string-space edge found by the check is the run's, line for line: the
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
    EXPECT_TRUE(r.errors.ends_with(": converted 3 lines; the old data is in kivota.OLD\n"))
        << r.errors;
  }
}

// A drive alone names its current folder (its root here), for a check as
// for a run; a name with a line end in it stays on the one line of the
// verdict; a verdict that cannot be written is no answer: status 255.
TEST(DirectoryArgumentTest, ADriveAloneANewlineAndAVerdictNotWritten) {
  ScratchDir top;
  std::filesystem::create_directory(top.file("e"));
  std::filesystem::create_directory(top.file("a\nb"));
  write_file(top.file("e/KIVOTA.DAT"), v10_file(3));
  write_file(top.file("a\nb/KIVOTA.DAT"), v10_file(2));
  const std::string drives = "MIGRA_DRIVES=E=" + top.file("e");
  ProcessResult r = migra(top.path(), {"--check", "E:"}, "", {drives});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "migra: E:: would convert (version 1.0, 3 lines)\n");
  r = migra(top.path(), {"e:"}, "y", {drives});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(read_file(top.file("e/KIVOTA.DAT")), v11_file(3));

  r = migra(top.path(), {"--check", "a\nb"}, "");
  EXPECT_EQ(r.output, "migra: a\\x0Ab: would convert (version 1.0, 2 lines)\n");
  r = migra(top.path(), {"a\nb"}, "n");
  EXPECT_EQ(r.errors, "migra: a\\x0Ab: left unchanged (the answer was not Y)\n");

  ProcessSpec full;
  full.program = "/bin/sh";
  full.args = {"-c", "exec \"$0\" --check a > /dev/full", testing::built_program("migra")};
  full.directory = top.path();
  full.env = {"PATH=/usr/bin:/bin"};
  std::filesystem::create_directory(top.file("a"));
  r = testing::run_process(full);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.errors, "migra: cannot write to standard output\n");
}

// A directory argument that names no folder that can be entered stops
// every mode alike, with exit 2 and one sentence, before anything is shown:
// it is never offered for creation, and the data file of the folder the
// program started in is not touched.
TEST(DirectoryArgumentTest, OneThatNamesNoFolderStopsEveryModeAlike) {
  std::optional<uid_t> user;
  if (geteuid() == 0) user = testing::unprivileged_user();
  const struct Case {
    std::string arg;
    std::string sentence;  // after "migra: 'ARG': "
    bool unprivileged = false;
  } cases[] = {
      {"shopp", "there is no such folder; nothing was done"},
      {"data ", "there is no such folder (the name ends in a blank); nothing was done"},
      {"", "an empty name names no folder; nothing was done"},
      {"Data",
       "more than one folder has this name, in spellings that differ only in case; "
       "rename all but one of them, then start MIGRA again; nothing was done"},
      {"Q:\\x", "there is no drive Q:; nothing was done"},
      {"1:\\x", "1: is not a drive; nothing was done"},
      {"locked", "the folder cannot be entered (access is denied); nothing was done", true},
  };
  for (const Case& c : cases) {
    if (c.unprivileged && geteuid() == 0 && !user) continue;
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{}, {"--check"}, {"--restore"}}) {
      SCOPED_TRACE(c.arg + " " + ::testing::PrintToString(mode));
      ScratchDir dir;
      write_file(dir.file("KIVOTA.DAT"), v10_file(2));
      write_file(dir.file("KIVOTA.OLD"), v10_file(2));
      for (const char* name : {"data", "Data", "DATA", "locked"}) {
        std::filesystem::create_directory(dir.file(name));
      }
      chmod(dir.file("locked").c_str(), 0);
      const auto before = snapshot(dir.path());
      ProcessSpec spec = testing::migra_spec(dir.path(), "yy");
      spec.args = mode;
      spec.args.push_back(c.arg);
      if (c.unprivileged && user) {
        ASSERT_EQ(chown(dir.path().c_str(), *user, *user), 0);
        spec.run_as = user;
      }
      const ProcessResult r = testing::run_process(spec);
      chmod(dir.file("locked").c_str(), 0700);
      EXPECT_EQ(r.status, 2) << r.output << r.errors;
      const std::string line = "migra: '" + c.arg + "': " + c.sentence + "\n";
      // A check's verdict is its answer, on standard output.
      EXPECT_EQ(mode.empty() || mode[0] != "--check" ? r.errors : r.output, line);
      EXPECT_EQ(mode.empty() || mode[0] != "--check" ? r.output : r.errors, "");
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

// KIVOTA naming a folder that is not there keeps its dialogue, and the run
// goes on in the folder it started in: the closing line names that one, and
// says what became of KIVOTA's; the check says the same beforehand.
TEST(ClosingLineTest, NamesTheFolderWorkedInWhereKivotasIsNotUsed) {
  const struct Case {
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string closing;  // after "migra: FOLDER: "
    bool made;
  } cases[] = {
      {{},
       "yy",
       0,
       "converted 2 lines; the old data is in kivota.OLD (KIVOTA names new, which did not "
       "exist: it was created, empty, and MIGRA worked in this folder instead)",
       true},
      {{},
       "yn",
       0,
       "converted 2 lines; the old data is in kivota.OLD (KIVOTA names new, which does not "
       "exist and was not created: MIGRA worked in this folder instead)",
       false},
      {{"--check"},
       "",
       0,
       "would convert (version 1.0, 2 lines) (KIVOTA names new, which does not exist: a run "
       "offers to create it, and works in this folder either way)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + ::testing::PrintToString(c.args));
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), v10_file(2));
    const ProcessResult r = migra(dir.path(), c.args, c.keys, {"KIVOTA=new"});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(c.args.empty() ? r.errors : r.output,
              "migra: " + dir.path() + ": " + c.closing + "\n");
    EXPECT_EQ(std::filesystem::is_directory(dir.file("new")), c.made);
    if (c.made) {
      EXPECT_TRUE(std::filesystem::is_empty(dir.file("new")));
    }
  }
  // A KIVOTA folder that is there but cannot be entered is passed over
  // silently by the selection: the run and the check name the folder worked
  // in, and say why KIVOTA's was not.
  std::optional<uid_t> user;
  if (geteuid() == 0) {
    user = testing::unprivileged_user();
    if (!user) return;
  }
  ScratchDir top;
  chmod(top.path().c_str(), 0755);
  const std::string dir = top.file("work");
  std::filesystem::create_directory(dir);
  std::filesystem::create_directory(dir + "/locked");
  write_file(dir + "/KIVOTA.DAT", v10_file(2));
  if (user) {
    for (const std::string& path : {dir, dir + "/locked", dir + "/KIVOTA.DAT"}) {
      ASSERT_EQ(chown(path.c_str(), *user, *user), 0);
    }
  }
  chmod((dir + "/locked").c_str(), 0);
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "the check" : "the run");
    ProcessSpec spec = testing::migra_spec(dir, "y");
    spec.env.push_back("KIVOTA=locked");
    if (check) spec.args = {"--check"};
    spec.run_as = user;
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(check ? r.output : r.errors,
              "migra: " + dir + ": " +
                  (check ? "would convert (version 1.0, 2 lines) (KIVOTA names locked, which "
                           "cannot be entered: a run works in this folder instead)"
                         : "converted 2 lines; the old data is in kivota.OLD (KIVOTA names "
                           "locked, which cannot be entered: MIGRA worked in this folder "
                           "instead)") +
                  "\n");
  }
  chmod((dir + "/locked").c_str(), 0755);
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
       "migra: 'notes.txt' is a file, not a folder or a KIVOTA.DAT; nothing was done (try "
       "'migra --help')\n"},
      {{".", "other"},
       "migra: one folder at a time for a conversion (only --check takes several); nothing "
       "was done\n"},
      {{"--restore", ".", "other"},
       "migra: one folder at a time for --restore (only --check takes several); nothing was "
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
      {"converted", v10_file(2), "y", {}, "converted 2 lines; the old data is in kivota.OLD"},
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
      // --large is named only where it would help.
      {"error 14 that --large cannot mend",
       padded_lines(40, 8000),
       "y",
       {},
       "stopped by error 14 (Out of string space): KIVOTA.DAT is too large to convert even "
       "with the room of --large: its lines together need more room than MIGRA has"},
      {"error 14 with --large",
       padded_lines(40, 8000),
       "y",
       {"--large"},
       "stopped by error 14 (Out of string space): KIVOTA.DAT is too large to convert even "
       "with the room of --large: its lines together need more room than MIGRA has"},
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

// ------------------------------------------------------------ --lf

// Lines ended by LF alone: refused without --lf, with the advice to give it;
// with it the check says the run converts, the run converts them to the
// version 1.1 lines with CR LF, the backup keeps the file's own bytes, and
// --restore puts them back.
TEST(LfTest, LinesEndedByLfAloneConvertWithLf) {
  ScratchDir dir;
  const std::string lf = lf_only(4);
  write_file(dir.file("KIVOTA.DAT"), lf);
  ProcessResult r = migra(dir.path(), {"--check"}, "");
  EXPECT_EQ(r.status, 6) << r.output;
  EXPECT_NE(r.output.find("Start MIGRA again with --lf"), std::string::npos) << r.output;
  r = migra(dir.path(), {"--check", "--lf"}, "");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "migra: " + dir.path() + ": would convert (version 1.0, 4 lines)\n");
  r = migra(dir.path(), {"--lf"});
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(4));
  EXPECT_EQ(read_file(dir.file("kivota.OLD")), lf);
  r = migra(dir.path(), {"--restore"}, "");
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), lf);
  // A file with CR LF line ends reads the same with --lf.
  ScratchDir crlf;
  write_file(crlf.file("KIVOTA.DAT"), v10_file(3));
  EXPECT_EQ(migra(crlf.path(), {"--lf"}).status, 0);
  EXPECT_EQ(read_file(crlf.file("KIVOTA.DAT")), v11_file(3));
}

// ------------------------------------------------------------ --restore

// v1.0 lines of `length` characters: 242 of text, blanks past them.
std::string long_lines(int lines, size_t length) {
  std::string bytes;
  for (int n = 1; n <= lines; ++n) {
    bytes += testing::v10_line(n) + std::string(length - testing::v10_line(n).size(), ' ') + "\r\n";
  }
  return bytes;
}

// After a conversion, whatever the data file's name and however long its
// lines: one data file, under its own name, holds the original bytes again;
// the backup stays, and a conversion runs again.
TEST(RestoreTest, PutsTheOriginalBackAfterAConversion) {
  const struct Case {
    const char* name;
    std::vector<std::string> args;  // of the conversions
    std::string original;
    int lines;
  } cases[] = {
      {"KIVOTA.DAT", {}, v10_file(5), 5},
      {"kivota.dat", {}, v10_file(5), 5},
      // Lines that fit a --large run's string space only: each as long as a
      // text can hold, or nearly.
      {"KIVOTA.DAT", {"--large"}, long_lines(2, 32300) + v10_file(1), 3},
      {"KIVOTA.DAT", {"--large"}, long_lines(1, 32766), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args[0]) + ", " +
                 std::to_string(c.original.size()) + " bytes");
    ScratchDir dir;
    write_file(dir.file(c.name), c.original);
    ASSERT_EQ(migra(dir.path(), c.args).status, 0);
    ASSERT_TRUE(read_file(dir.file(c.name)) == testing::reference_conversion_of_file(c.original));
    const ProcessResult r = migra(dir.path(), {"--restore"}, "");
    EXPECT_EQ(r.status, 0) << r.output << r.errors;
    // The names as the folder spells them.
    EXPECT_EQ(r.output, "migra: " + dir.path() + ": restored: " + c.name + " holds kivota.OLD's " +
                            std::to_string(c.lines) + (c.lines == 1 ? " line" : " lines") +
                            " again; kivota.OLD is kept, so MIGRA can convert it again\n");
    EXPECT_EQ(directory_entries(dir.path()), (std::set<std::string>{c.name, "kivota.OLD"}));
    EXPECT_TRUE(read_file(dir.file(c.name)) == c.original);
    EXPECT_TRUE(read_file(dir.file("kivota.OLD")) == c.original);
    // Once more: nothing left to put back, which is no refusal.
    const auto restored = snapshot(dir.path());
    const ProcessResult twice = migra(dir.path(), {"--restore"}, "");
    EXPECT_EQ(twice.status, 0) << twice.errors;
    EXPECT_EQ(twice.output, "migra: " + dir.path() + ": nothing to restore: " + c.name +
                                " already holds what kivota.OLD holds\n");
    EXPECT_EQ(snapshot(dir.path()), restored);
    // And again: a conversion, as the first.
    const ProcessResult again = migra(dir.path(), c.args);
    EXPECT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(read_file(dir.file(c.name)) == testing::reference_conversion_of_file(c.original));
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
       "this folder holds more than one KIVOTA.OLD"},
      // One of them a copy of the backup, the other its conversion.
      {"two data files",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), v10_file(3));
         write_file(d.file("KIVOTA.DAT"), v10_file(3));
         write_file(d.file("kivota.dat"), v11_file(3));
       },
       "this folder holds more than one KIVOTA.DAT"},
      {"a backup in the version 1.1 layout",
       [](const ScratchDir& d) { write_file(d.file("KIVOTA.OLD"), v11_file(3)); },
       "KIVOTA.OLD is not in the version 1.0 layout"},
      // A converted file whose last field is short: blank past column 242.
      {"a backup in the version 1.1 layout, blank past column 242",
       [](const ScratchDir& d) { write_file(d.file("KIVOTA.OLD"), long_lines(3, 270)); },
       "KIVOTA.OLD is not in the version 1.0 layout"},
      // A --large conversion of long lines, one character of it changed since.
      {"long lines, their conversion edited since",
       [](const ScratchDir& d) {
         const std::string old = long_lines(2, 32300);
         std::string edited = testing::reference_conversion_of_file(old);
         edited[300] = 'Z';
         write_file(d.file("KIVOTA.OLD"), old);
         write_file(d.file("KIVOTA.DAT"), edited);
       },
       "KIVOTA.DAT is not the conversion of KIVOTA.OLD"},
      // No data to put back, whatever KIVOTA.DAT is: never a data file of
      // nothing in its place.
      {"an empty backup alone", [](const ScratchDir& d) { write_file(d.file("KIVOTA.OLD"), ""); },
       "KIVOTA.OLD is empty: it holds no data to put back."},
      {"an empty backup beside a converted file",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), "");
         write_file(d.file("KIVOTA.DAT"), v11_file(3));
       },
       "KIVOTA.OLD is empty: it holds no data to put back."},
      {"an empty backup beside an empty data file",
       [](const ScratchDir& d) {
         write_file(d.file("kivota.OLD"), "");
         write_file(d.file("KIVOTA.DAT"), "");
       },
       "KIVOTA.OLD is empty: it holds no data to put back."},
      {"a backup of line ends alone",
       [](const ScratchDir& d) { write_file(d.file("KIVOTA.OLD"), "\r\n\r\n\n"); },
       "KIVOTA.OLD holds no data to put back: only line ends or end-of-data bytes"},
      {"a backup of end-of-data bytes and line ends, beside a converted file",
       [](const ScratchDir& d) {
         write_file(d.file("KIVOTA.OLD"), "\x1A\x1A\r\n\x1A");
         write_file(d.file("KIVOTA.DAT"), v11_file(3));
       },
       "KIVOTA.OLD holds no data to put back: only line ends or end-of-data bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.make(dir);
    const auto before = snapshot(dir.path());
    const ProcessResult r = migra(dir.path(), {"--restore"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors.rfind("migra: " + dir.path() + ": restore refused: " +
                                 testing::spelled_as_in(dir.path(), c.reason),
                             0),
              0u)
        << r.errors;
    EXPECT_TRUE(r.errors.ends_with(" Nothing was changed.\n")) << r.errors;
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

}  // namespace
}  // namespace migra
