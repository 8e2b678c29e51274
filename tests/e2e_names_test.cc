// End to end: names in the locale's character set. Under a UTF-8 locale the
// program sees them in code page 437 and the disk keeps them in UTF-8; under
// the C locale the bytes pass as they are.
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/program_output.h"
#include "tests/support/test_support.h"

namespace migra {
namespace {

using testing::built_program;
using testing::directory_entries;
using testing::kCopied;
using testing::kIntroduction;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

const std::string kLine(242, 'k');
const std::string kOld = kLine + "\r\n";
const std::string kUtf8 = "LANG=C.UTF-8";
const std::string kC = "LANG=C";

const std::string kDonnees =
    "Donn\xC3\xA9"
    "es";  // as UTF-8 has it
const std::string kDonnees437 =
    "Donn\x82"
    "es";                                     // as code page 437 has it
const std::string kEuro = "caf\xE2\x82\xAC";  // € is not in code page 437
// Names that code page 437 cannot spell at all, each with the "?"s that the
// program sees for it.
const std::string kCyrillic =
    "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";  // Документы
const std::string kCjk = "\xE8\xB3\x87\xE6\x96\x99";                             // 資料
const std::string kEmoji = "\xF0\x9F\x93\x81";                                   // 📁

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) GTEST_SKIP() << "no C.UTF-8 locale";
    ::freelocale(l);
  }
  // migra in `directory` (the scratch directory when empty) with `env`.
  ProcessResult run(std::vector<std::string> env, const std::string& keys,
                    const std::string& directory = "") {
    ProcessSpec spec;
    spec.program = built_program("migra");
    spec.directory = directory.empty() ? work_.path() : directory;
    spec.input = keys;
    spec.env = std::move(env);
    return testing::run_process(spec);
  }
  // The console output after the introduction, up to the interpreter's.
  static std::string dialogue(const ProcessResult& r) {
    const std::string rest = r.output.substr(std::min(r.output.size(), kIntroduction.size()));
    return rest.substr(0, rest.find("        "));
  }
  static bool converted(const std::string& dir) {
    return read_file(dir + "/KIVOTA.DAT").size() == 272u;
  }

  ScratchDir work_;
};

TEST_F(NamesTest, AMissingDirectoryIsOfferedInTheProgramsCharactersAndMadeInTheHosts) {
  struct Case {
    std::vector<std::string> locale;
    std::string name;   // the directory, as the host names it
    std::string shown;  // how the dialogue writes it
  } cases[] = {
      {{kUtf8}, kDonnees, kDonnees437},
      {{"LC_ALL=C.UTF-8", kC}, kDonnees, kDonnees437},
      {{kC}, kDonnees, kDonnees},  // bytes as they are
      {{}, kDonnees, kDonnees},
      // Shown as "?"s, made under the name KIVOTA gives.
      {{kUtf8}, kCyrillic, "?????????"},
      {{kUtf8}, kCjk, "??"},
      {{kUtf8}, kEmoji, "?"},
      {{kC}, kCjk, kCjk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.locale) + " " + c.name);
    const std::string made = work_.file(c.name);
    write_file(work_.file("KIVOTA.DAT"), kOld);
    std::vector<std::string> env = c.locale;
    env.push_back("KIVOTA=" + made);
    const ProcessResult r = run(env, "yy");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string path = work_.path() + "/" + c.shown;
    EXPECT_EQ(dialogue(r),
              path + " does not exist. Create ?y\r\n" + path + " directory created.\r\n");
    // Made under its host name; the run goes on where it started.
    EXPECT_EQ(directory_entries(work_.path()),
              (std::set<std::string>{c.name, "KIVOTA.DAT", "kivota.OLD"}));
    EXPECT_EQ(directory_entries(made), std::set<std::string>{});
    EXPECT_TRUE(converted(work_.path()));
    // The next run goes into it and converts the data put there.
    write_file(made + "/KIVOTA.DAT", kOld);
    const ProcessResult next = run(env, "y");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(dialogue(next), "");
    EXPECT_TRUE(converted(made));
    EXPECT_EQ(read_file(made + "/kivota.OLD"), kOld);
    for (const char* file : {"KIVOTA.DAT", "kivota.OLD"}) unlink((made + "/" + file).c_str());
    rmdir(made.c_str());
  }
}

TEST_F(NamesTest, AnExistingDirectoryIsEnteredAndItsDataConverted) {
  const std::string data = work_.file(kDonnees);
  const std::string cyrillic = work_.file(kCyrillic);
  const std::string cjk = work_.file(kCjk);
  const std::string emoji = work_.file(kEmoji);
  // Beside them, directories named as the program sees those that code page
  // 437 cannot spell: none of them is ever the one that is used.
  const std::vector<std::string> dirs = {work_.path(),
                                         data,
                                         work_.file(kEuro),
                                         cyrillic,
                                         cjk,
                                         emoji,
                                         work_.file("caf?"),
                                         work_.file("?????????"),
                                         work_.file("??"),
                                         work_.file("?")};
  for (size_t i = 1; i < dirs.size(); ++i) ASSERT_EQ(mkdir(dirs[i].c_str(), 0755), 0) << dirs[i];
  struct Case {
    std::vector<std::string> env;
    std::string directory;  // where migra starts; empty: the scratch directory
    std::string converted;
  } cases[] = {
      {{kUtf8, "KIVOTA=" + data}, "", data},
      {{kUtf8, "KIVOTA=" + kDonnees}, "", data},
      {{kUtf8, "KIVOTA=D:\\" + kDonnees, "MIGRA_DRIVES=D=" + work_.path()}, "", data},
      {{kUtf8}, data, data},  // the working directory
      {{kC, "KIVOTA=" + data}, "", data},
      {{kC, "KIVOTA=" + kDonnees}, "", data},
      // A working directory that code page 437 cannot show is still the one
      // that is used.
      {{kUtf8}, work_.file(kEuro), work_.file(kEuro)},
      {{kC, "KIVOTA=" + work_.file(kEuro)}, "", work_.file(kEuro)},
      // A KIVOTA that code page 437 cannot spell names its directory as the
      // host gives it: absolute, relative, on a drive of its own.
      {{kUtf8, "KIVOTA=" + work_.file(kEuro)}, "", work_.file(kEuro)},
      {{kUtf8, "KIVOTA=" + cyrillic}, "", cyrillic},
      {{kUtf8, "KIVOTA=" + kCyrillic}, "", cyrillic},
      {{kUtf8, "KIVOTA=" + cjk + "/"}, "", cjk},
      {{kUtf8, "KIVOTA=D:\\" + kCjk, "MIGRA_DRIVES=D=" + work_.path()}, "", cjk},
      {{kUtf8, "KIVOTA=" + emoji}, data, emoji},
      {{"LC_ALL=C.UTF-8", "KIVOTA=" + kEmoji}, "", emoji},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env) + " in " + c.directory);
    for (const std::string& dir : dirs) {
      write_file(dir + "/KIVOTA.DAT", kOld);
      unlink((dir + "/kivota.OLD").c_str());
    }
    const ProcessResult r = run(c.env, "y", c.directory);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dialogue(r), "");
    // The backup, by the bundled interpreter, beside the converted file.
    EXPECT_NE(r.output.find(kCopied), std::string::npos) << r.output;
    for (const std::string& dir : dirs) {
      EXPECT_EQ(converted(dir), dir == c.converted) << dir;
      EXPECT_EQ(testing::path_exists(dir + "/kivota.OLD"), dir == c.converted) << dir;
    }
    EXPECT_EQ(read_file(c.converted + "/kivota.OLD"), kOld);
  }
}

TEST_F(NamesTest, ANameThatCannotBeMappedIsNeverAnotherFile) {
  // Under UTF-8 "caf€" and "caf₽" both reach the program as "caf?". When
  // KIVOTA's value is one of two that the program sees alike, it cannot be
  // told which: it names nothing, and cannot be made, rather than either of
  // them or the directory that is named "caf?".
  const std::string ruble = "caf\xE2\x82\xBD";
  for (const std::string& name : {kEuro, ruble, std::string("caf?")}) {
    ASSERT_EQ(mkdir(work_.file(name).c_str(), 0755), 0);
  }
  for (const std::string& dir :
       {work_.path(), work_.file(kEuro), work_.file(ruble), work_.file("caf?")}) {
    write_file(dir + "/KIVOTA.DAT", kOld);
  }
  const std::string path = work_.path() + "/caf?";
  const ProcessResult r =
      run({kUtf8, "KIVOTA=" + work_.file(kEuro), "OTHER=" + work_.file(ruble)}, "yy");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(
      dialogue(r).rfind(path + " does not exist. Create ?y\r\n\r\nPath not found in line 0", 0), 0u)
      << r.output;
  EXPECT_EQ(directory_entries(work_.path()),
            (std::set<std::string>{kEuro, ruble, "caf?", "KIVOTA.DAT"}));
  for (const std::string& dir :
       {work_.path(), work_.file(kEuro), work_.file(ruble), work_.file("caf?")}) {
    EXPECT_EQ(read_file(dir + "/KIVOTA.DAT"), kOld) << dir;
  }
  // Bytes that are not UTF-8 are shown as "?" too, and name what they are:
  // the directory made is theirs, and the run goes on where it started.
  const std::string latin1 = "caf\xE9";
  const ProcessResult made = run({kUtf8, "KIVOTA=" + work_.file(latin1)}, "yy");
  EXPECT_EQ(made.status, 0) << made.output;
  EXPECT_EQ(dialogue(made),
            path + " does not exist. Create ?y\r\n" + path + " directory created.\r\n");
  EXPECT_EQ(directory_entries(work_.path()),
            (std::set<std::string>{kEuro, ruble, "caf?", latin1, "KIVOTA.DAT", "kivota.OLD"}));
  EXPECT_TRUE(converted(work_.path()));
  EXPECT_EQ(read_file(work_.file("caf?/KIVOTA.DAT")), kOld);
}

TEST_F(NamesTest, AnInterpreterInAFolderThatCodePage437CannotSpellIsStillRun) {
  // MIGRA unpacked in "caf€", beside a "caf?" that holds another
  // interpreter: the backup is made by the one in "caf€", whether MIGRA finds
  // it beside itself or COMSPEC names it.
  const std::string bin = work_.file(kEuro);
  const std::string decoy = work_.file("caf?");
  const std::string data = work_.file("data");
  for (const std::string& dir : {bin, decoy, data}) ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const char* program : {"migra", "migra-command"}) {
    write_file(bin + "/" + program, read_file(built_program(program)));
    chmod((bin + "/" + program).c_str(), 0755);
  }
  write_file(decoy + "/migra-command", "#!/bin/sh\nexit 0\n");
  chmod((decoy + "/migra-command").c_str(), 0755);
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{kUtf8},
        std::vector<std::string>{kUtf8, "COMSPEC=" + bin + "/migra-command"}}) {
    SCOPED_TRACE(::testing::PrintToString(env));
    write_file(data + "/KIVOTA.DAT", kOld);
    unlink((data + "/kivota.OLD").c_str());
    ProcessSpec spec;
    spec.program = bin + "/migra";
    spec.directory = data;
    spec.input = "y";
    spec.env = env;
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(kCopied), std::string::npos) << r.output;
    EXPECT_TRUE(converted(data));
    EXPECT_EQ(read_file(data + "/kivota.OLD"), kOld);
  }
}

TEST_F(NamesTest, TheInterpreterReadsAndWritesNamesInTheLocalesCharacters) {
  const std::string data = work_.file(kDonnees);
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(work_.file("ARCHIVE").c_str(), 0755), 0);
  const std::string ete = "\xC3\x89t\xC3\xA9.dat";  // Été.dat
  const std::string grosse = kDonnees +
                             "/Gr\xC3\xBC\xC3\x9F"
                             "e";
  write_file(data + "/" + ete, "summer");
  write_file(data + "/?.dat", "not this one");
  struct Case {
    std::string locale;
    std::vector<std::string> words;
    std::string output;
    std::string made;  // the copy, below the scratch directory; empty: none
  } cases[] = {
      {kUtf8, {"copy", kDonnees + "/\xC3\x89t\xC3\xA9.DAT", grosse}, kCopied, grosse},
      {kC, {"copy", kDonnees + "/" + ete, grosse}, kCopied, grosse},
      // Into a directory: the copy takes the source's name.
      {kUtf8, {"copy", kDonnees + "/" + ete, "ARCHIVE"}, kCopied, "ARCHIVE/" + ete},
      // A missing name is told in the locale's characters.
      {kUtf8,
       {"copy", kDonnees + "/\xC3\xA0.dat", "ARCHIVE"},
       "File not found - " + kDonnees + "/\xC3\xA0.dat\r\n        0 file(s) copied\r\n",
       ""},
      // "€" cannot be mapped, and the "?" that stands for it copies nothing.
      {kUtf8,
       {"copy", kDonnees + "/\xE2\x82\xAC.dat", "ARCHIVE"},
       "File not found - " + kDonnees + "/?.dat\r\n        0 file(s) copied\r\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + " " + ::testing::PrintToString(c.words));
    ProcessSpec spec;
    spec.program = built_program("migra-command");
    spec.directory = work_.path();
    spec.args = {"/C"};
    spec.args.insert(spec.args.end(), c.words.begin(), c.words.end());
    spec.env = {c.locale};
    const ProcessResult r = testing::run_process(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.output);
    if (!c.made.empty()) {
      EXPECT_EQ(read_file(work_.file(c.made)), "summer");
      unlink(work_.file(c.made).c_str());
    }
    // Nothing else was made, under any name.
    EXPECT_EQ(directory_entries(data), (std::set<std::string>{ete, "?.dat"}));
    EXPECT_EQ(directory_entries(work_.file("ARCHIVE")), std::set<std::string>{});
  }
}

}  // namespace
}  // namespace migra
