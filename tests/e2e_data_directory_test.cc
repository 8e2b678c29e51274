// End to end: the data directory that KIVOTA names, chosen before any file is
// touched, with the offer to create a missing one.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::built_program;
using testing::kIntroduction;
using testing::path_exists;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// One line of the old layout: 242 characters, 244 bytes with its CR LF in kOld. Converted, it
// takes 272 bytes, and that difference is what converted() tests.
const std::string kLine(242, 'k');
const std::string kOld = kLine + "\r\n";

// The program starts on C: in `work`; D: is mapped to `d`.
class DataDirectoryTest : public ::testing::Test {
 protected:
  // Entries of `kivota` are whole NAME=value strings, so that a case can misspell the name or,
  // with an empty list, leave the variable out. `keys` is the entire input: the first key answers
  // the introduction, the second the offer to create the directory.
  ProcessResult run(const std::vector<std::string>& kivota, const std::string& keys,
                    std::optional<uid_t> run_as = std::nullopt) {
    ProcessSpec spec;
    spec.program = built_program("migra");
    spec.directory = work_.path();
    spec.input = keys;
    spec.env = {"MIGRA_DRIVES=D=" + d_.path()};
    for (const std::string& k : kivota) spec.env.push_back(k);
    spec.run_as = run_as;
    return testing::run_process(spec);
  }
  // Whether the data file in `dir` was converted.
  static bool converted(const std::string& dir) {
    return read_file(dir + "/KIVOTA.DAT").size() == 272u;
  }
  // The console output after the introduction, without the interpreter's
  // and the conversion's lines.
  static std::string dialogue(const ProcessResult& r) {
    // The minimum keeps substr from throwing when a run printed less than the introduction; the
    // dialogue is then empty.
    const std::string rest = r.output.substr(std::min(r.output.size(), kIntroduction.size()));
    // The interpreter's count of copied files is indented by eight blanks, so the first such run
    // marks the end of the dialogue. Without one, find gives npos and the whole rest is returned,
    // as the fatal cases need.
    return rest.substr(0, rest.find("        "));
  }

  // Each test gets its own pair, but the cases looped over within a test share it, so they must
  // put back what the case before changed.
  ScratchDir work_, d_;
};

TEST_F(DataDirectoryTest, ExistingDirectoriesAreEnteredSilently) {
  ASSERT_EQ(mkdir(work_.file("DATA").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d_.file("DATA").c_str(), 0755), 0);
  const std::string work_dos = "C:" + work_.path();  // C: is the host root
  struct Case {
    std::vector<std::string> kivota;
    std::string where;  // host directory that must hold the converted file
  } cases[] = {
      {{}, work_.path()},
      {{"KIVOTA="}, work_.path()},
      {{"kivota=DATA"}, work_.path()},  // only the exact name counts
      {{"KIVOTA=" + work_dos + "\\DATA"}, work_.file("DATA")},
      {{"KIVOTA=" + work_.path() + "/DATA"}, work_.file("DATA")},  // \path on C:
      {{"KIVOTA=DATA"}, work_.file("DATA")},
      {{"KIVOTA=c:" + work_.path() + "\\data"}, work_.file("DATA")},
      {{"KIVOTA=DATA\\"}, work_.file("DATA")},  // a trailing backslash is accepted
      {{"KIVOTA=D:\\DATA"}, d_.file("DATA")},
      {{"KIVOTA=d:\\data"}, d_.file("DATA")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kivota.empty() ? "absent" : c.kivota[0]);
    // All four candidates get an unconverted file again, since the case before converted one of
    // them.
    for (const std::string& dir : {work_.path(), work_.file("DATA"), d_.path(), d_.file("DATA")}) {
      write_file(dir + "/KIVOTA.DAT", kOld);
    }
    // With only one key supplied, an unexpected question would run out of input and end the run
    // with an error.
    const ProcessResult r = run(c.kivota, "y");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dialogue(r), "");
    for (const std::string& dir : {work_.path(), work_.file("DATA"), d_.path(), d_.file("DATA")}) {
      // Checks both ways: the expected directory was converted and the other three were left
      // alone.
      EXPECT_EQ(converted(dir), dir == c.where) << dir;
    }
  }
}

TEST_F(DataDirectoryTest, MissingDirectoryOnAnotherDriveIsOffered) {
  write_file(d_.file("KIVOTA.DAT"), kOld);  // D:'s current directory: its root
  struct Case {
    // A string rather than a literal, because the last answer is a NUL byte, which a C string
    // would take as its end.
    std::string answer;
    bool made;
  } cases[] = {{"y", true},   {"Y", true},     {"n", false},
               {"\r", false}, {"\x1b", false}, {std::string(1, '\0'), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    // Removes what a "y" case made, so that the question comes up again. Where there is nothing to
    // remove the call fails, and that does not matter.
    rmdir(d_.file("NEW").c_str());
    write_file(d_.file("KIVOTA.DAT"), kOld);
    const ProcessResult r = run({"KIVOTA=D:\\NEW"}, "y" + c.answer);
    EXPECT_EQ(r.status, 0) << r.output;
    // Enter is echoed as CR LF; the other keys, Escape and NUL among them, are echoed as the byte
    // itself.
    const std::string shown = c.answer == "\r" ? "\r\n" : c.answer;
    EXPECT_EQ(dialogue(r), "D:\\NEW does not exist. Create ?" + shown + "\r\n" +
                               (c.made ? "D:\\NEW directory created.\r\n"
                                       : "D:\\NEW could NOT be created.\r\n"));
    EXPECT_EQ(path_exists(d_.file("NEW")), c.made);
    // The run goes on in D:'s previous current directory, not the new one.
    EXPECT_TRUE(converted(d_.path()));
    EXPECT_FALSE(path_exists(d_.file("NEW/KIVOTA.DAT")));
  }
}

TEST_F(DataDirectoryTest, MakingThatFailsIsFatal) {
  // A file holding the wanted name makes the creation fail differently from a missing parent,
  // hence the separate error text.
  write_file(d_.file("TAKEN"), "a file of that name");
  write_file(d_.file("KIVOTA.DAT"), kOld);
  struct Case {
    std::string kivota;
    std::string error;
  } cases[] = {
      {"KIVOTA=D:\\NOPARENT\\NEW", "Path not found"},
      {"KIVOTA=D:\\TAKEN", "Path/File access error"},
      {"KIVOTA=Q:\\DATA", "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kivota);
    const ProcessResult r = run({c.kivota}, "yy");
    EXPECT_EQ(r.status, 255);
    // Drops the seven characters of "KIVOTA=", so "KIVOTA=Q:\DATA" leaves "Q:\DATA", the form in
    // which the program shows it.
    const std::string path = c.kivota.substr(7);
    EXPECT_EQ(
        dialogue(r).rfind(path + " does not exist. Create ?y\r\n\r\n" + c.error + " in line 0", 0),
        0u)
        << r.output;
    // That message belongs to a declined offer; a creation that was tried and failed gives the
    // error report instead.
    EXPECT_EQ(r.output.find("could NOT be created"), std::string::npos);
    EXPECT_EQ(read_file(d_.file("KIVOTA.DAT")), kOld);
  }
}

TEST_F(DataDirectoryTest, ADriveThatIsNotThereKeepsTheStartingDrive) {
  write_file(work_.file("KIVOTA.DAT"), kOld);
  // A letter that has no mapping, and a character that is no drive letter at all.
  for (const char* value : {"Q:\\DATA", "1:\\DATA"}) {
    SCOPED_TRACE(value);
    write_file(work_.file("KIVOTA.DAT"), kOld);
    const ProcessResult r = run({std::string("KIVOTA=") + value}, "yn");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dialogue(r), std::string(value) + " does not exist. Create ?n\r\n" + value +
                               " could NOT be created.\r\n");
    EXPECT_TRUE(converted(work_.path()));
  }
}

TEST_F(DataDirectoryTest, ValuesGoToTheSystemUnchanged) {
  // DATA has to exist: if the blank were trimmed, the run would enter it without asking and the
  // dialogue would be empty.
  ASSERT_EQ(mkdir(work_.file("DATA").c_str(), 0755), 0);
  write_file(work_.file("KIVOTA.DAT"), kOld);
  // A trailing blank is part of the name on this host: "DATA " is not DATA.
  const ProcessResult r = run({"KIVOTA=DATA "}, "yn");
  EXPECT_EQ(r.status, 0);
  // The two blanks are the one in the value and the one that starts the message.
  EXPECT_EQ(dialogue(r), "DATA  does not exist. Create ?n\r\nDATA  could NOT be created.\r\n");
  EXPECT_TRUE(converted(work_.path()));
  // One character, or a value that begins with ":", keeps the starting drive.
  write_file(work_.file("KIVOTA.DAT"), kOld);
  const ProcessResult one = run({"KIVOTA=:X"}, "yn");
  EXPECT_EQ(dialogue(one), ":X does not exist. Create ?n\r\n:X could NOT be created.\r\n");
}

TEST_F(DataDirectoryTest, ExhaustedInputAtTheQuestionIsFatal) {
  write_file(work_.file("KIVOTA.DAT"), kOld);
  // The introduction takes the only key, which leaves nothing for the question.
  const ProcessResult r = run({"KIVOTA=NOWHERE"}, "y");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(
      dialogue(r).rfind("NOWHERE does not exist. Create ?\r\nInput past end of file in line 0", 0),
      0u)
      << r.output;
  EXPECT_EQ(read_file(work_.file("KIVOTA.DAT")), kOld);
}

TEST_F(DataDirectoryTest, AccessDeniedIsTakenSilently) {
  std::optional<uid_t> user = testing::unprivileged_user();
  // Root passes permission checks, so the case means something only when the program runs as
  // another user.
  if (geteuid() == 0 && !user) GTEST_SKIP() << "no unprivileged user to drop to";
  // The user dropped to must be able to create the backup and the new data file here.
  chmod(work_.path().c_str(), 0777);
  ASSERT_EQ(mkdir(work_.file("LOCKED").c_str(), 0700), 0);  // root's: nobody may not enter
  // Without root the test itself owns LOCKED, and mode 0700 would let it in; mode 0 shuts out the
  // owner too.
  if (geteuid() != 0) chmod(work_.file("LOCKED").c_str(), 0);
  write_file(work_.file("KIVOTA.DAT"), kOld);
  chmod(work_.file("KIVOTA.DAT").c_str(), 0666);
  const ProcessResult r = run({"KIVOTA=LOCKED"}, "y", user);
  // Put back before the checks, so that the owner can open the directory again when it is cleaned
  // up.
  chmod(work_.file("LOCKED").c_str(), 0700);
  EXPECT_EQ(r.status, 0) << r.output;
  // Unlike a missing directory, one that may not be entered brings neither question nor message,
  // and the run converts the file in its starting directory.
  EXPECT_EQ(dialogue(r), "");
  EXPECT_TRUE(converted(work_.path()));
}

}  // namespace
}  // namespace migra
