// End to end: the data file is replaced only while KIVOTA.OLD holds its exact
// old bytes. Each case sets up a directory in which the backup would fail, be
// of another file or overwrite the only earlier copy; after every run the
// data file is as it was, or it is the exact conversion and the backup holds
// the original bytes, and the exit status is 0 only for a conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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
using testing::kSignOff;
using testing::path_exists;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::v10_file;
using testing::v10_line;
using testing::v11_file;
using testing::v11_line;
using testing::write_file;

constexpr int kLines = 12;

ProcessSpec migra_in(const ScratchDir& dir, std::vector<std::string> env = {}) {
  ProcessSpec spec = testing::migra_spec(dir.path());
  spec.env.insert(spec.env.end(), env.begin(), env.end());
  return spec;
}

// A script in the directory, for COMSPEC: an interpreter that does something
// else than copy.
std::string script(const ScratchDir& dir, const std::string& name, const std::string& body) {
  const std::string path = dir.file(name);
  write_file(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// The promise, whatever the run did: the data file is as it was, or it is
// the conversion of the old lines and the backup holds the old bytes.
void expect_promise_kept(const ScratchDir& dir, const std::string& data_name,
                         const std::string& old_bytes, const ProcessResult& r) {
  const std::string data = read_file(dir.file(data_name));
  if (r.status == 0) {
    EXPECT_EQ(data, v11_file(kLines)) << r.output;
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_bytes);
  } else {
    EXPECT_EQ(data, old_bytes) << r.output;
  }
}

// The refusal's sentence, as the last screen shows it before the sign-off,
// with the names as `dir` spells them.
void expect_refusal(const ScratchDir& dir, const ProcessResult& r,
                    const std::string& sentence_start) {
  EXPECT_EQ(r.status, 1) << r.output;
  const size_t at = r.output.rfind(testing::spelled_as_in(dir.path(), sentence_start));
  ASSERT_NE(at, std::string::npos) << r.output;
  const size_t line_end = r.output.find("\r\n", at);
  ASSERT_NE(line_end, std::string::npos);
  EXPECT_EQ(r.output.substr(line_end + 2), kSignOff);
  EXPECT_EQ(r.output.find(testing::kReportedAt), std::string::npos) << r.output;
}

// What a refusal tells the user to do, done as told: its words, which the
// sentence holds, and the steps, followed mechanically before MIGRA is
// started again.
struct Advice {
  const char* words;
  std::function<void(const ScratchDir&)> follow;
  // The data as the steps leave it on purpose (an edit the sentence asks
  // for); the rest must still be somewhere, byte for byte.
  std::function<std::string(const std::string&)> edit = [](const std::string& b) { return b; };
  // What MIGRA is started again with.
  std::vector<std::string> args = {};
};

// Into a folder of the data folder: the names still hold what they held.
Advice move_away(const char* words, std::vector<std::string> names) {
  return {words, [names](const ScratchDir& d) {
            std::filesystem::create_directory(d.file("moved"));
            for (const std::string& name : names) {
              std::filesystem::rename(d.file(name), d.file("moved/" + name));
            }
          }};
}

Advice remove(const char* words, const std::string& name) {
  return {words, [name](const ScratchDir& d) { ASSERT_EQ(unlink(d.file(name).c_str()), 0); }};
}

// An advice to look, which changes nothing.
Advice look(const char* words) {
  return {words, [](const ScratchDir&) {}};
}

// Every byte in `bytes` equal to `from` made `to`, or dropped where `to` is
// empty.
std::string replaced(const std::string& bytes, const std::string& from, const std::string& to) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t next = bytes.find(from, at);
    out += bytes.substr(at, next - at);
    if (next == std::string::npos) return out;
    out += to;
    at = next + from.size();
  }
}

// The data file's bytes edited in place, as an editor or unix2dos does.
Advice edit_data(const char* words, std::string from, std::string to) {
  auto edit = [from, to](const std::string& b) { return replaced(b, from, to); };
  return {words,
          [edit](const ScratchDir& d) {
            write_file(d.file("KIVOTA.DAT"), edit(read_file(d.file("KIVOTA.DAT"))));
          },
          edit};
}

// The bytes of every regular file under `dir`, in folders too, links not
// followed: where data still is once a link is gone.
std::multiset<std::string> held_bytes(const std::string& dir) {
  std::multiset<std::string> held;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink()) held.insert(read_file(entry.path()));
  }
  return held;
}

// The refusals that come before anything is copied: nothing in the
// directory changes, not even the backup. Then the sentence's advice, done as
// told, loses nothing: every file's bytes are still in the folder, or where
// the advice moved them, after MIGRA is started again.
TEST(BackupPromiseTest, RefusalsBeforeTheBackupChangeNothing) {
  const std::string old_bytes = v10_file(kLines);
  const std::string converted = v11_file(kLines);
  // A converted file whose remarks (field 10) are short, so that columns
  // 243-270 are blank; `trimmed`: the line whose trailing blanks an editor
  // took away, or none.
  auto short_remarks = [](int trimmed) {
    std::string bytes;
    for (int n = 1; n <= kLines; ++n) {
      std::string line = v11_line(n).substr(0, 231);
      line += ("R" + std::to_string(n) + std::string(39, ' ')).substr(0, 39);
      if (n == trimmed) line.erase(line.find_last_not_of(' ') + 1);
      bytes += line + "\r\n";
    }
    return bytes;
  };
  const std::string padded = v10_line(2) + std::string(28, ' ');  // 270 characters
  const Advice kMoveBackupAway = move_away("Move it away", {"kivota.OLD"});
  const Advice kLookAtLine = look("Look at that line in a text editor");
  const Advice kWithLf = {"Start MIGRA again with --lf",
                          [](const ScratchDir&) {},
                          [](const std::string& b) { return b; },
                          {"--lf"}};
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> setup;
    const char* refusal;
    Advice advice;
    int then;  // the status of the run after the advice
  } cases[] = {
      {"KIVOTA.DAT beside kivota.dat",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         write_file(d.file("kivota.dat"), "other\r\n");
       },
       "This folder holds more than one KIVOTA.DAT",
       move_away("Keep one, move the others away", {"kivota.dat"}), 0},
      {"Kivota.Dat beside kivota.dat",
       [&](const ScratchDir& d) {
         write_file(d.file("Kivota.Dat"), old_bytes);
         write_file(d.file("kivota.dat"), "other\r\n");
       },
       "This folder holds more than one KIVOTA.DAT",
       move_away("Keep one, move the others away", {"kivota.dat"}), 0},
      {"two backups in different cases",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         write_file(d.file("KIVOTA.OLD"), old_bytes);
         write_file(d.file("kivota.old"), "older\r\n");
       },
       "This folder holds more than one KIVOTA.OLD",
       move_away("Move them away", {"KIVOTA.OLD", "kivota.old"}), 0},
      {"a converted file with a line end added",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), converted + "\r\n");
         write_file(d.file("kivota.OLD"), old_bytes);
       },
       "KIVOTA.OLD already holds other data", kMoveBackupAway, 1},
      {"a converted file with its trailing blanks stripped",
       [&](const ScratchDir& d) {
         // Field 10 held 34 characters and blanks after them.
         std::string stripped;
         for (int n = 1; n <= kLines; ++n) stripped += v11_line(n).substr(0, 265) + "\r\n";
         write_file(d.file("KIVOTA.DAT"), stripped);
         write_file(d.file("kivota.OLD"), old_bytes);
       },
       "KIVOTA.OLD already holds other data", kMoveBackupAway, 1},
      {"a converted file behind a byte-order mark",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), "\xEF\xBB\xBF" + converted);
         write_file(d.file("kivota.OLD"), old_bytes);
       },
       "KIVOTA.OLD already holds other data", kMoveBackupAway, 1},
      {"an empty data file beside a backup",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), "");
         write_file(d.file("kivota.OLD"), old_bytes);
       },
       "KIVOTA.OLD already holds other data", kMoveBackupAway, 0},
      {"a backup that is a directory",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         ASSERT_EQ(mkdir(d.file("KIVOTA.OLD").c_str(), 0755), 0);
         write_file(d.file("KIVOTA.OLD/notes"), "notes\r\n");
       },
       "KIVOTA.OLD is a folder", move_away("Move it away", {"KIVOTA.OLD"}), 0},
      {"a backup that is a pipe",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         ASSERT_EQ(mkfifo(d.file("kivota.OLD").c_str(), 0600), 0);
       },
       "KIVOTA.OLD is a device or a pipe", remove("Remove it", "kivota.OLD"), 0},
      {"a backup that is a symbolic link to the data file",
       [&](const ScratchDir& d) {
         // An interpreter that copied through it would empty the data file.
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         ASSERT_EQ(symlink("KIVOTA.DAT", d.file("kivota.OLD").c_str()), 0);
       },
       "KIVOTA.OLD is only a link to KIVOTA.DAT, which holds the data",
       remove("Remove the link KIVOTA.OLD", "kivota.OLD"), 0},
      {"a data file that is a symbolic link to the backup",
       [&](const ScratchDir& d) {
         // The data is in KIVOTA.OLD alone: removing it would lose it.
         write_file(d.file("kivota.OLD"), old_bytes);
         ASSERT_EQ(symlink("kivota.OLD", d.file("KIVOTA.DAT").c_str()), 0);
       },
       "KIVOTA.DAT is only a link to KIVOTA.OLD, which holds the data",
       {"Remove the link KIVOTA.DAT (not KIVOTA.OLD), copy KIVOTA.OLD to KIVOTA.DAT",
        [](const ScratchDir& d) {
          ASSERT_EQ(unlink(d.file("KIVOTA.DAT").c_str()), 0);
          write_file(d.file("KIVOTA.DAT"), read_file(d.file("kivota.OLD")));
        }},
       0},
      {"both symbolic links to one file",
       [&](const ScratchDir& d) {
         write_file(d.file("data"), old_bytes);
         ASSERT_EQ(symlink("data", d.file("KIVOTA.DAT").c_str()), 0);
         ASSERT_EQ(symlink("data", d.file("kivota.OLD").c_str()), 0);
       },
       "KIVOTA.DAT and KIVOTA.OLD are both links to one file",
       remove("Remove the link KIVOTA.OLD", "kivota.OLD"), 0},
      {"a backup that is a hard link to the data file",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), old_bytes);
         ASSERT_EQ(link(d.file("KIVOTA.DAT").c_str(), d.file("kivota.OLD").c_str()), 0);
       },
       "KIVOTA.DAT and KIVOTA.OLD are two names of one file",
       remove("Remove the name KIVOTA.OLD", "kivota.OLD"), 0},
      {"lines ended by LF alone",
       [&](const ScratchDir& d) {
         std::string lf;
         for (int n = 1; n <= kLines; ++n) lf += v10_line(n) + "\n";
         write_file(d.file("KIVOTA.DAT"), lf);
       },
       "The lines of KIVOTA.DAT end in LF alone", kWithLf, 0},
      {"more lines ended by LF alone than one line can hold",
       [&](const ScratchDir& d) {
         std::string lf;
         for (int n = 1; n <= 200; ++n) lf += v10_line(n) + "\n";
         write_file(d.file("KIVOTA.DAT"), lf);
       },
       "The lines of KIVOTA.DAT end in LF alone", kWithLf, 0},
      {"two short lines ended by LF alone",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"),
                    v10_line(1).substr(0, 100) + "\n" + v10_line(2).substr(0, 100) + "\n");
       },
       "The lines of KIVOTA.DAT end in LF alone", kWithLf, 0},
      {"a v1.1 line among v1.0 lines",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"),
                    v10_line(1) + "\r\n" + v10_line(2) + "\r\n" + v11_line(3) + "\r\n");
       },
       "Line 3 of KIVOTA.DAT has text past column 242", kLookAtLine, 1},
      {"one character past column 242",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"),
                    v10_line(1) + "\r\n" + v10_line(2) + std::string(20, ' ') + "x\r\n");
       },
       "Line 2 of KIVOTA.DAT has text past column 242", kLookAtLine, 1},
      {"text in column 243 alone",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_line(1) + "\r\n" + v10_line(2) + "x\r\n");
       },
       "Line 2 of KIVOTA.DAT has text past column 242", kLookAtLine, 1},
      {"a converted file with short remarks, one line trimmed",
       [&](const ScratchDir& d) { write_file(d.file("KIVOTA.DAT"), short_remarks(6)); },
       "Line 1 of KIVOTA.DAT is 270 characters long, as a converted line is; line 6 is not",
       look("Look at those lines in a text editor"), 1},
      {"a v1.0 line padded to 270 among v1.0 lines",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_line(1) + "\r\n" + padded + "\r\n");
       },
       "Line 2 of KIVOTA.DAT is 270 characters long, as a converted line is; line 1 is not",
       look("Look at those lines in a text editor"), 1},
      {"a converted file with an empty line after it",
       [&](const ScratchDir& d) { write_file(d.file("KIVOTA.DAT"), short_remarks(0) + "\r\n"); },
       "Line 1 of KIVOTA.DAT is 270 characters long, as a converted line is; line 13 is not",
       look("Look at those lines in a text editor"), 1},
      {"a NUL byte in a line",
       [&](const ScratchDir& d) {
         std::string bytes = old_bytes;
         bytes[2 * 244 + 101] = '\0';  // line 3, column 102
         write_file(d.file("KIVOTA.DAT"), bytes);
       },
       "Line 3 of KIVOTA.DAT holds a NUL byte (code 0) in column 102",
       edit_data("Put a blank or the character meant in its place", std::string(1, '\0'), " "), 0},
      {"a NUL byte in a converted file",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), converted.substr(0, 5) + '\0' + converted.substr(5));
       },
       "Line 1 of KIVOTA.DAT holds a NUL byte (code 0) in column 6",
       edit_data("Put a blank or the character meant in its place", std::string(1, '\0'), " "), 1},
      {"data after an end-of-file mark",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_file(5) + "\x1a" + v10_line(6) + "\r\n");
       },
       "Line 6 of KIVOTA.DAT holds an end-of-file mark (Ctrl-Z, code 26) in column 1, and more "
       "data after it",
       edit_data("remove the mark where what follows it belongs to the data", "\x1a", ""), 0},
      {"an end-of-file mark inside a line",
       [&](const ScratchDir& d) {
         write_file(d.file("KIVOTA.DAT"), v10_file(2) + v10_line(3).substr(0, 50) + "\x1a" +
                                              v10_line(3).substr(50) + "\r\n\x1a");
       },
       "Line 3 of KIVOTA.DAT holds an end-of-file mark (Ctrl-Z, code 26) in column 51",
       edit_data("remove the mark where what follows it belongs to the data", "\x1a", ""), 0},
  };
  // An earlier backup of the same length as the data file, one byte apart.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const size_t at : {size_t{0}, old_bytes.size() / 2, old_bytes.size() - 1}) {
    std::string older = old_bytes;
    older[at] = older[at] == 'x' ? 'y' : 'x';
    all.push_back({"a backup one byte apart",
                   [&, older](const ScratchDir& d) {
                     write_file(d.file("KIVOTA.DAT"), old_bytes);
                     write_file(d.file("kivota.OLD"), older);
                   },
                   "KIVOTA.OLD already holds other data", kMoveBackupAway, 0});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.setup(dir);
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& name : directory_entries(dir.path())) {
      struct stat st;
      if (stat(dir.file(name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        before.emplace_back(name, read_file(dir.file(name)));
      }
    }
    const std::set<std::string> names = directory_entries(dir.path());
    const std::multiset<std::string> held = held_bytes(dir.path());
    const ProcessResult r = testing::run_process(migra_in(dir));
    expect_refusal(dir, r, c.refusal);
    EXPECT_EQ(r.output.find(testing::kCopied), std::string::npos) << "no copy is made";
    EXPECT_EQ(directory_entries(dir.path()), names);
    for (const auto& [name, bytes] : before) EXPECT_EQ(read_file(dir.file(name)), bytes) << name;

    // The advice, done as told; then MIGRA again.
    EXPECT_NE(r.output.find(testing::spelled_as_in(dir.path(), c.advice.words)), std::string::npos)
        << r.output;
    c.advice.follow(dir);
    ProcessSpec again_spec = migra_in(dir);
    again_spec.args = c.advice.args;
    const ProcessResult again = testing::run_process(again_spec);
    EXPECT_EQ(again.status, c.then) << again.output;
    const std::multiset<std::string> now = held_bytes(dir.path());
    for (const std::string& bytes : held) {
      EXPECT_TRUE(now.contains(c.advice.edit(bytes))) << "lost: " << bytes.substr(0, 40);
    }
  }
}

// Whatever the interpreter leaves, the data file is replaced only when
// KIVOTA.OLD is a whole copy of it, and a file of its own.
TEST(BackupPromiseTest, TheBackupIsCheckedBeforeTheDataFileIsReplaced) {
  const std::string old_bytes = v10_file(kLines);
  struct Case {
    const char* name;
    // The environment of the run (a COMSPEC), made in the directory.
    std::function<std::vector<std::string>(const ScratchDir&)> setup;
    const char* refusal;        // nullptr: the run converts
    const char* appended = "";  // what the interpreter adds to the data file
    // For a link: the advice, done as told, then a run with the usual
    // interpreter, which converts.
    std::optional<Advice> advice = std::nullopt;
  } cases[] = {
      {"an interpreter that copies nothing",
       [](const ScratchDir& d) {
         return std::vector<std::string>{"COMSPEC=" + script(d, "nothing.sh", "exit 0")};
       },
       "The backup KIVOTA.OLD was not made"},
      {"an interpreter that copies part of the file",
       [](const ScratchDir& d) {
         return std::vector<std::string>{
             "COMSPEC=" + script(d, "part.sh", "head -c 1000 KIVOTA.DAT > kivota.OLD")};
       },
       "KIVOTA.OLD is not an exact copy of KIVOTA.DAT"},
      {"an interpreter that copies whole with its first byte changed",
       [](const ScratchDir& d) {
         return std::vector<std::string>{
             "COMSPEC=" +
             script(d, "byte.sh", "{ printf x; tail -c +2 KIVOTA.DAT; } > kivota.OLD")};
       },
       "KIVOTA.OLD is not an exact copy of KIVOTA.DAT"},
      {"an interpreter that links the backup to the data file",
       [](const ScratchDir& d) {
         return std::vector<std::string>{"COMSPEC=" +
                                         script(d, "link.sh", "ln -s KIVOTA.DAT kivota.OLD")};
       },
       "KIVOTA.OLD is only a link to KIVOTA.DAT, which holds the data", "",
       remove("Remove the link KIVOTA.OLD", "kivota.OLD")},
      {"an interpreter that hard-links the backup to the data file",
       [](const ScratchDir& d) {
         return std::vector<std::string>{"COMSPEC=" +
                                         script(d, "hard.sh", "ln KIVOTA.DAT kivota.OLD")};
       },
       "KIVOTA.DAT and KIVOTA.OLD are two names of one file", "",
       remove("Remove the name KIVOTA.OLD", "kivota.OLD")},
      {"an interpreter that moves the data file to the backup and links it",
       [](const ScratchDir& d) {
         return std::vector<std::string>{
             "COMSPEC=" +
             script(d, "moved.sh", "mv KIVOTA.DAT kivota.OLD && ln -s kivota.OLD KIVOTA.DAT")};
       },
       "KIVOTA.DAT is only a link to KIVOTA.OLD, which holds the data", "",
       Advice{"Remove the link KIVOTA.DAT (not KIVOTA.OLD), copy KIVOTA.OLD to KIVOTA.DAT",
              [](const ScratchDir& d) {
                ASSERT_EQ(unlink(d.file("KIVOTA.DAT").c_str()), 0);
                write_file(d.file("KIVOTA.DAT"), read_file(d.file("kivota.OLD")));
              }}},
      {"an interpreter that copies, then changes the data file",
       [](const ScratchDir& d) {
         return std::vector<std::string>{
             "COMSPEC=" +
             script(d, "change.sh", "cp KIVOTA.DAT kivota.OLD && printf x >> KIVOTA.DAT")};
       },
       "KIVOTA.DAT changed while MIGRA was running", "x"},
      {"an interpreter that copies whole",
       [](const ScratchDir& d) {
         return std::vector<std::string>{"COMSPEC=" +
                                         script(d, "cp.sh", "cp KIVOTA.DAT kivota.OLD")};
       },
       nullptr},
      {"an empty backup, left by an earlier run",
       [&](const ScratchDir& d) {
         write_file(d.file("kivota.OLD"), "");
         return std::vector<std::string>{};
       },
       nullptr},
      {"a backup identical to the data file, left by an earlier run",
       [&](const ScratchDir& d) {
         write_file(d.file("kivota.OLD"), old_bytes);
         return std::vector<std::string>{};
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    const ProcessResult r = testing::run_process(migra_in(dir, c.setup(dir)));
    expect_promise_kept(dir, "KIVOTA.DAT", old_bytes + c.appended, r);
    if (*c.appended) {
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_bytes);
    }
    if (c.refusal) {
      expect_refusal(dir, r, c.refusal);
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
    }
    if (c.advice) {
      EXPECT_NE(r.output.find(testing::spelled_as_in(dir.path(), c.advice->words)),
                std::string::npos)
          << r.output;
      c.advice->follow(dir);
      const ProcessResult again = testing::run_process(migra_in(dir));
      EXPECT_EQ(again.status, 0) << again.output;
      EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), v11_file(kLines));
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), old_bytes);
    }
  }
}

// A KIVOTA.OLD that is a link to a file elsewhere, which must never be
// written through. (A link to the data file itself is refused:
// RefusalsBeforeTheBackupChangeNothing.)
TEST(BackupPromiseTest, ABackupThatIsALinkElsewhereIsNeverWrittenThrough) {
  const std::string old_bytes = v10_file(kLines);
  ScratchDir dir;
  ScratchDir victim;
  write_file(victim.file("precious.conf"), "precious\n");
  write_file(dir.file("KIVOTA.DAT"), old_bytes);
  ASSERT_EQ(symlink(victim.file("precious.conf").c_str(), dir.file("kivota.OLD").c_str()), 0);
  const ProcessResult r = testing::run_process(migra_in(dir));
  expect_refusal(dir, r, "KIVOTA.OLD already holds other data");
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), old_bytes);
  EXPECT_EQ(read_file(victim.file("precious.conf")), "precious\n");
}

// What a user who is not root meets: a directory that may be entered but not
// listed, and a stale read-only backup.
TEST(BackupPromiseTest, PermissionsThatStopTheBackupStopTheRun) {
  std::optional<uid_t> user;
  if (geteuid() == 0) {
    user = testing::unprivileged_user();
    if (!user) GTEST_SKIP() << "no unprivileged user";
  }
  const std::string old_bytes = v10_file(kLines);
  struct Case {
    const char* name;
    const char* old_backup;  // an earlier KIVOTA.OLD, read-only; nullptr: none
    mode_t directory_mode;
    const char* refusal;  // nullptr: the run converts, or stops with `error`
    const char* error = nullptr;
  } cases[] = {
      {"a directory that cannot be listed", nullptr, 0300, "The backup KIVOTA.OLD was not made"},
      // The new file could not be made: that stops the run before the
      // backup, which is not left behind for nothing.
      {"a directory that cannot be written", nullptr, 0500, nullptr, "Path/File access error"},
      {"a read-only backup with other data", "older data\r\n", 0700,
       "KIVOTA.OLD already holds other data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    if (c.old_backup) {
      write_file(dir.file("kivota.OLD"), c.old_backup);
      chmod(dir.file("kivota.OLD").c_str(), 0444);
    }
    if (user) {
      for (const std::string& name : directory_entries(dir.path())) {
        ASSERT_EQ(lchown(dir.file(name).c_str(), *user, *user), 0);
      }
      ASSERT_EQ(chown(dir.path().c_str(), *user, *user), 0);
    }
    chmod(dir.path().c_str(), c.directory_mode);
    ProcessSpec spec = migra_in(dir);
    spec.run_as = user;
    const ProcessResult r = testing::run_process(spec);
    chmod(dir.path().c_str(), 0700);
    expect_promise_kept(dir, "KIVOTA.DAT", old_bytes, r);
    if (c.refusal) {
      expect_refusal(dir, r, c.refusal);
    }
    if (c.error) {
      EXPECT_EQ(r.status, 255) << r.output;
      EXPECT_NE(r.output.find(std::string(c.error) + testing::kReportedAt), std::string::npos)
          << r.output;
      EXPECT_EQ(directory_entries(dir.path()), std::set<std::string>{"KIVOTA.DAT"});
    }
    if (c.old_backup) {
      EXPECT_EQ(read_file(dir.file("kivota.OLD")), c.old_backup);
    }
  }
}

// Where no lock holds, another run may convert the data file while this one
// waits for its interpreter, whose copy then overwrites the other run's
// backup with converted lines. The interpreters here act out what such a run
// leaves. The old bytes, held in memory alone by then, are put back into
// KIVOTA.OLD before the refusal; what may be the only copy of other data, or
// a link, is left as it is.
TEST(BackupPromiseTest, ARunOvertakenByAnotherPutsTheOldBytesBack) {
  const std::string old_bytes = v10_file(kLines);
  const std::string converted = v11_file(kLines);
  ScratchDir elsewhere;
  write_file(elsewhere.file("converted"), converted);
  const std::string convert = "cp '" + elsewhere.file("converted") + "' KIVOTA.DAT";
  // Another program's edit of the data file's first byte, in place.
  const std::string edit_start = "printf y | dd of=KIVOTA.DAT conv=notrunc 2>/dev/null";
  const std::string edited = "y" + old_bytes.substr(1);
  struct Case {
    const char* name;
    std::string interpreter;
    std::optional<std::string> backup;  // what KIVOTA.OLD holds after; nullopt: the old bytes
    bool put_back;
    std::optional<std::string> data = std::nullopt;  // KIVOTA.DAT after; nullopt: converted
  } cases[] = {
      {"converted, then copied over the backup", convert + " && cp KIVOTA.DAT kivota.OLD",
       std::nullopt, true},
      {"converted, with no backup", convert, std::nullopt, true},
      {"converted, with part of a copy", convert + " && head -c 300 KIVOTA.DAT > kivota.OLD",
       std::nullopt, true},
      {"converted, with a backup of other data", convert + " && printf other > kivota.OLD", "other",
       false},
      {"copied, then converted", "cp KIVOTA.DAT kivota.OLD && " + convert, std::nullopt, false},
      // A share's client that still shows the old size: the converted lines
      // cut there, beside a backup that holds all of them.
      {"converted and copied, then seen cut to the old size",
       convert + " && cp KIVOTA.DAT kivota.OLD && head -c " + std::to_string(old_bytes.size()) +
           " kivota.OLD > cut && mv cut KIVOTA.DAT",
       std::nullopt, true, converted.substr(0, old_bytes.size())},
      // Part of a copy of the old bytes, or of the edited ones: either is
      // replaced.
      {"copied in part, then edited", "head -c 1000 KIVOTA.DAT > kivota.OLD && " + edit_start,
       std::nullopt, true, edited},
      {"edited, then copied in part", edit_start + " && head -c 1000 KIVOTA.DAT > kivota.OLD",
       std::nullopt, true, edited},
      // Cut short, with no end-of-data byte where it ends: not the data up to
      // its end, but a change.
      {"copied, then cut", "cp KIVOTA.DAT kivota.OLD && head -c 1000 kivota.OLD > KIVOTA.DAT",
       std::nullopt, false, old_bytes.substr(0, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file(dir.file("KIVOTA.DAT"), old_bytes);
    const ProcessResult r = testing::run_process(
        migra_in(dir, {"COMSPEC=" + script(dir, "overtaken.sh", c.interpreter)}));
    expect_refusal(dir, r, "KIVOTA.DAT changed while MIGRA was running");
    // Refused before the new file is written.
    EXPECT_EQ(r.output.find("working"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("as it was when MIGRA started") != std::string::npos, c.put_back)
        << r.output;
    EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), c.data.value_or(converted));
    EXPECT_EQ(read_file(dir.file("kivota.OLD")), c.backup.value_or(old_bytes));
    std::set<std::string> names = directory_entries(dir.path());
    EXPECT_EQ(names, (std::set<std::string>{"KIVOTA.DAT", "kivota.OLD", "overtaken.sh"}));
  }

  // A link named KIVOTA.OLD is never written through, not even to put the
  // old bytes back.
  ScratchDir dir;
  ScratchDir victim;
  write_file(victim.file("precious"), converted);
  write_file(dir.file("KIVOTA.DAT"), old_bytes);
  const ProcessResult r = testing::run_process(migra_in(
      dir,
      {"COMSPEC=" + script(dir, "link.sh",
                           convert + " && ln -s '" + victim.file("precious") + "' kivota.OLD")}));
  expect_refusal(dir, r, "KIVOTA.DAT changed while MIGRA was running");
  EXPECT_EQ(read_file(victim.file("precious")), converted);
  EXPECT_EQ(read_file(dir.file("KIVOTA.DAT")), converted);
}

}  // namespace
}  // namespace migra
