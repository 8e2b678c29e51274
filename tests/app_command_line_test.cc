// The command line, read the same way by both hosts, each with its own
// conventions.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "migra_version.h"

namespace migra::app {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, WordsAndWhatTheyAskFor) {
  constexpr Conventions kPosix = Conventions::kPosix;
  constexpr Conventions kWindows = Conventions::kWindows;
  struct Case {
    std::vector<std::string> words;
    Conventions conventions;
    Action action;
    bool large;
    std::string refused;
  };
  const Case cases[] = {
      {{}, kPosix, Action::kRun, false, ""},
      {{}, kWindows, Action::kRun, false, ""},
      // Help in each spelling, on both hosts.
      {{"--help"}, kPosix, Action::kHelp, false, ""},
      {{"-h"}, kPosix, Action::kHelp, false, ""},
      {{"/?"}, kPosix, Action::kHelp, false, ""},
      {{"/?"}, kWindows, Action::kHelp, false, ""},
      {{"--help"}, kWindows, Action::kHelp, false, ""},
      {{"-h"}, kWindows, Action::kHelp, false, ""},
      {{"/H"}, kWindows, Action::kHelp, false, ""},
      {{"/Help"}, kWindows, Action::kHelp, false, ""},
      {{"--version"}, kPosix, Action::kVersion, false, ""},
      {{"/version"}, kWindows, Action::kVersion, false, ""},
      {{"--VERSION"}, kWindows, Action::kVersion, false, ""},
      // --large counts wherever it stands; the first answer or refusal decides.
      {{"--large"}, kPosix, Action::kRun, true, ""},
      {{"data", "--large", "more"}, kPosix, Action::kRun, true, ""},
      {{"/large"}, kWindows, Action::kRun, true, ""},
      {{"/LARGE"}, kWindows, Action::kRun, true, ""},
      {{"--Large"}, kWindows, Action::kRun, true, ""},
      {{"--large", "--help"}, kPosix, Action::kHelp, true, ""},
      {{"--help", "--version"}, kPosix, Action::kHelp, false, ""},
      {{"--version", "--help"}, kPosix, Action::kVersion, false, ""},
      {{"--help", "--frobnicate"}, kPosix, Action::kHelp, false, ""},
      {{"--frobnicate", "--help"}, kPosix, Action::kRefuse, false, "--frobnicate"},
      // On POSIX options have one spelling, in the case given; a word that
      // begins with "/" is a path.
      {{"--Help"}, kPosix, Action::kRefuse, false, "--Help"},
      {{"--LARGE"}, kPosix, Action::kRefuse, false, "--LARGE"},
      {{"-V"}, kPosix, Action::kRefuse, false, "-V"},
      {{"--version=1"}, kPosix, Action::kRefuse, false, "--version=1"},
      {{"--lar"}, kPosix, Action::kRefuse, false, "--lar"},
      {{"-large"}, kPosix, Action::kRefuse, false, "-large"},
      {{"/large"}, kPosix, Action::kRun, false, ""},
      {{"/usr/data", "/x"}, kPosix, Action::kRun, false, ""},
      // On Windows "/" begins an option.
      {{"/x"}, kWindows, Action::kRefuse, false, "/x"},
      {{"/largest"}, kWindows, Action::kRefuse, false, "/largest"},
      {{"-x"}, kWindows, Action::kRefuse, false, "-x"},
      // Other words are ignored, as is everything after "--"; a lone "-" is
      // an ordinary word.
      {{"help", "KIVOTA.DAT"}, kPosix, Action::kRun, false, ""},
      {{"-"}, kPosix, Action::kRun, false, ""},
      {{"/"}, kWindows, Action::kRun, false, ""},
      {{"--", "--frobnicate", "--help"}, kPosix, Action::kRun, false, ""},
      {{"--large", "--", "/x"}, kWindows, Action::kRun, true, ""},
      {{""}, kWindows, Action::kRun, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) +
                 (c.conventions == kWindows ? " on Windows" : " on POSIX"));
    const CommandLine line = read_command_line(c.words, c.conventions);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.options.large, c.large);
    EXPECT_EQ(line.refused, c.refused.empty() ? "" : refusal_text(c.refused, c.conventions));
  }
}

// The modes, --quiet and the directory words: every word that is not an
// option is a directory, and so is every word after "--".
TEST(CommandLineTest, ModesAndDirectories) {
  constexpr Conventions kPosix = Conventions::kPosix;
  constexpr Conventions kWindows = Conventions::kWindows;
  struct Case {
    std::vector<std::string> words;
    Conventions conventions;
    RunMode mode;
    bool quiet;
    std::vector<std::string> directories;
  };
  const Case cases[] = {
      {{}, kPosix, RunMode::kConvert, false, {}},
      {{"data"}, kPosix, RunMode::kConvert, false, {"data"}},
      {{"/usr/data", "-q"}, kPosix, RunMode::kConvert, true, {"/usr/data"}},
      {{"--quiet"}, kPosix, RunMode::kConvert, true, {}},
      {{"--check", "a", "b"}, kPosix, RunMode::kCheck, false, {"a", "b"}},
      {{"a", "--check", "--large"}, kPosix, RunMode::kCheck, false, {"a"}},
      {{"--restore", "a"}, kPosix, RunMode::kRestore, false, {"a"}},
      {{"--", "--check", "-q"}, kPosix, RunMode::kConvert, false, {"--check", "-q"}},
      {{"-"}, kPosix, RunMode::kConvert, false, {"-"}},
      {{"/CHECK", "C:\\DATA"}, kWindows, RunMode::kCheck, false, {"C:\\DATA"}},
      {{"/Restore", "/Q"}, kWindows, RunMode::kRestore, true, {}},
      {{"--Check", "-Q"}, kWindows, RunMode::kCheck, true, {}},
      {{"/quiet", "D:"}, kWindows, RunMode::kConvert, true, {"D:"}},
      // A folder written in quotes with a backslash at its end, "C:\some
      // folder\", comes from the C run-time with a quote for that backslash.
      {{"C:\\some folder\""}, kWindows, RunMode::kConvert, false, {"C:\\some folder\\"}},
      {{"/check", "C:\\A\"", "C:\""}, kWindows, RunMode::kCheck, false, {"C:\\A\\", "C:\\"}},
      {{"--", "D:\\x\""}, kWindows, RunMode::kConvert, false, {"D:\\x\\"}},
      {{"data\""}, kPosix, RunMode::kConvert, false, {"data\""}},  // a quote in a POSIX name
      // The long-path prefix names what follows it.
      {{"\\\\?\\C:\\Kivota"}, kWindows, RunMode::kConvert, false, {"C:\\Kivota"}},
      {{"\\\\?\\C:\\some folder\""}, kWindows, RunMode::kConvert, false, {"C:\\some folder\\"}},
      {{"\\\\?\\unc\\server\\share\\data"},
       kWindows,
       RunMode::kConvert,
       false,
       {"\\\\server\\share\\data"}},
      {{"\\\\?\\C:\\Kivota"}, kPosix, RunMode::kConvert, false, {"\\\\?\\C:\\Kivota"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words) +
                 (c.conventions == kWindows ? " on Windows" : " on POSIX"));
    const CommandLine line = read_command_line(c.words, c.conventions);
    EXPECT_EQ(line.action, Action::kRun);
    EXPECT_EQ(line.options.mode, c.mode);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.directories, c.directories);
  }
  // Both modes at once are refused.
  const std::vector<std::string> both = {"--check", "--restore"};
  EXPECT_EQ(read_command_line(both, kPosix).action, Action::kRefuse);
}

// What each directory word names, as the host tells what the path is: a data
// file's path names its folder, another file is refused, and only a look
// takes more than one directory.
TEST(CommandLineTest, DirectoryWordsNameTheDataDirectory) {
  constexpr Conventions kPosix = Conventions::kPosix;
  constexpr Conventions kWindows = Conventions::kWindows;
  struct Case {
    std::string word;
    PathKind kind;
    Conventions conventions;
    std::optional<std::string> directory;  // nullopt: refused
  };
  const Case cases[] = {
      {"/data", PathKind::kDirectory, kPosix, "/data"},
      {"/data/KIVOTA.DAT", PathKind::kFile, kPosix, "/data/"},
      {"/data/kivota.dat", PathKind::kFile, kPosix, "/data/"},
      {"kivota.dat", PathKind::kFile, kPosix, "."},
      {"/KIVOTA.DAT", PathKind::kFile, kPosix, "/"},
      {"missing", PathKind::kMissing, kPosix, "missing"},  // offered for creation, as KIVOTA
      {"notes.txt", PathKind::kFile, kPosix, std::nullopt},
      {"/dev/null", PathKind::kOther, kPosix, std::nullopt},
      {"KIVOTA.DAT", PathKind::kDirectory, kPosix, "KIVOTA.DAT"},  // a folder of that name
      {"C:\\DATA\\Kivota.Dat", PathKind::kFile, kWindows, "C:\\DATA\\"},
      {"D:KIVOTA.DAT", PathKind::kFile, kWindows, "D:"},
      {"a\\KIVOTA.DAT", PathKind::kFile, kPosix, std::nullopt},  // "\\" is no separator here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string refusal;
    EXPECT_EQ(data_directory_of(c.word, c.kind, c.conventions, refusal), c.directory);
    if (!c.directory) {
      EXPECT_EQ(refusal, "migra: '" + c.word +
                             "' is a file, not a folder or a KIVOTA.DAT; nothing was done "
                             "(try 'migra --help')\n");
    }
  }

  auto settled = [](std::vector<std::string> words, std::vector<std::string> files = {}) {
    CommandLine line = read_command_line(words, kPosix);
    settle_directories(line, kPosix, [&](const std::string& word) {
      return std::find(files.begin(), files.end(), word) != files.end() ? PathKind::kFile
                                                                        : PathKind::kDirectory;
    });
    return line;
  };
  EXPECT_EQ(settled({"--check", "a", "b/KIVOTA.DAT"}, {"b/KIVOTA.DAT"}).directories,
            (std::vector<std::string>{"a", "b/"}));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"a", "b"}, std::vector<std::string>{"--restore", "a", "b"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const CommandLine line = settled(words);
    EXPECT_EQ(line.action, Action::kRefuse);
    EXPECT_TRUE(line.refused.starts_with("migra: one folder at a time")) << line.refused;
  }
  EXPECT_EQ(settled({"notes.txt"}, {"notes.txt"}).action, Action::kRefuse);
}

// A folder name with blanks written without quotes is several words, which
// only a look takes: where they name a folder joined by blanks, the refusal
// says how to quote it, as each host's command interpreter reads quotes.
TEST(CommandLineTest, UnquotedFolderNameWithBlanksGetsTheQuotes) {
  constexpr Conventions kPosix = Conventions::kPosix;
  constexpr Conventions kWindows = Conventions::kWindows;
  const std::string windows_refusal =
      "migra: one folder at a time for a conversion (only /check takes several); nothing was "
      "done";
  const std::string posix_refusal =
      "migra: one folder at a time for a conversion (only --check takes several); nothing was "
      "done";
  const std::string hint = "; put a folder name with spaces in quotes: ";
  struct Case {
    std::vector<std::string> words;
    Conventions conventions;
    std::vector<std::string> folders;  // the others are missing, but for a KIVOTA.DAT
    std::string refused;
  };
  const Case cases[] = {
      {{"C:\\some", "folder"},
       kWindows,
       {"C:\\some folder"},
       windows_refusal + hint + "migra \"C:\\some folder\"\n"},
      {{"/home/me/some", "folder"},
       kPosix,
       {"/home/me/some folder"},
       posix_refusal + hint + "migra '/home/me/some folder'\n"},
      // The options of the command come along.
      {{"--restore", "my", "data"},
       kPosix,
       {"my data"},
       "migra: one folder at a time for --restore (only --check takes several); nothing was "
       "done" +
           hint + "migra --restore 'my data'\n"},
      {{"/large", "/q", "C:\\My", "Kivota", "Data"},
       kWindows,
       {"C:\\My Kivota Data"},
       windows_refusal + hint + "migra /large /q \"C:\\My Kivota Data\"\n"},
      // The path of the data file, and a name the Windows spelling of the
      // options leaves as it is.
      {{"C:\\some", "folder\\KIVOTA.DAT"},
       kWindows,
       {},
       windows_refusal + hint + "migra \"C:\\some folder\\KIVOTA.DAT\"\n"},
      {{"C:\\x--y", "z"},
       kWindows,
       {"C:\\x--y z"},
       windows_refusal + hint + "migra \"C:\\x--y z\"\n"},
      // Two folders, or words that name none together: no hint.
      {{"a", "b"}, kPosix, {"a", "b"}, posix_refusal + "\n"},
      {{"C:\\some", "folder"}, kWindows, {}, windows_refusal + "\n"},
      // A single quote cannot stand in a name in single quotes.
      {{"Anna's", "data"}, kPosix, {"Anna's data"}, posix_refusal + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CommandLine line = read_command_line(c.words, c.conventions);
    settle_directories(line, c.conventions, [&](const std::string& word) {
      if (std::find(c.folders.begin(), c.folders.end(), word) != c.folders.end()) {
        return PathKind::kDirectory;
      }
      return word.ends_with("KIVOTA.DAT") ? PathKind::kFile : PathKind::kMissing;
    });
    EXPECT_EQ(line.action, Action::kRefuse);
    EXPECT_EQ(line.refused, c.refused);
  }
}

// A quoted folder with a backslash at its end followed by more words comes
// from the C run-time as one word with a quote in it, which no Windows name
// holds: refused, with how to write the folder.
TEST(CommandLineTest, WindowsFolderWordWithAQuoteInsideIsRefused) {
  struct Case {
    std::vector<std::string> words;
    std::string refused;
  };
  const Case cases[] = {
      {{"C:\\some folder\" /large"},
       "migra: 'C:\\some folder\" /large' is no folder name (none holds a quote): a backslash "
       "just before a closing quote keeps the quote open; write \"C:\\some folder\" without the "
       "last backslash; nothing was done\n"},
      {{"/check", "D:\\a\\\" E:\\b"},
       "migra: 'D:\\a\\\" E:\\b' is no folder name (none holds a quote): a backslash just before "
       "a closing quote keeps the quote open; write \"D:\\a\" without the last backslash; nothing "
       "was done\n"},
      {{"\" x"}, "migra: '\" x' is no folder name (none holds a quote); nothing was done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CommandLine line = read_command_line(c.words, Conventions::kWindows);
    settle_directories(line, Conventions::kWindows,
                       [](const std::string&) { return PathKind::kMissing; });
    EXPECT_EQ(line.action, Action::kRefuse);
    EXPECT_EQ(line.refused, c.refused);
  }
}

TEST(CommandLineTest, TextsSpeakEachHost) {
  EXPECT_EQ(version_text(), std::string("migra ") + kVersion + "\n");
  EXPECT_EQ(refusal_text("--frobnicate", Conventions::kPosix),
            "migra: unknown option '--frobnicate' (try 'migra --help')\n");
  EXPECT_EQ(refusal_text("/frob", Conventions::kWindows),
            "migra: unknown option '/frob' (try 'migra /?')\n");

  const std::string posix = usage_text(Conventions::kPosix);
  const std::string windows = usage_text(Conventions::kWindows);
  EXPECT_EQ(posix.rfind("Usage: migra [--large] [--lf] [-q] [DIR]\n       migra --check [--large] "
                        "[--lf] [DIR...]\n       migra --restore [DIR]\n       migra --help | "
                        "--version\n",
                        0),
            0u);
  EXPECT_EQ(windows.rfind("Usage: migra [/large] [/lf] [/q] [DIR]\n       migra /check [/large] "
                          "[/lf] [DIR...]\n       migra /restore [DIR]\n       migra /? | "
                          "/version\n",
                          0),
            0u);
  // The shared parts are in both.
  for (const char* shared :
       {"KIVOTA.DAT", "KIVOTA.OLD", "up to 501 lines", "error 14", "\n  2    an unknown option",
        "\n  255 ", "DIR ", "\n  3 ", "\n  7 ", "exactly when"}) {
    EXPECT_NE(posix.find(shared), std::string::npos) << shared;
    EXPECT_NE(windows.find(shared), std::string::npos) << shared;
  }
  for (const char* own : {"MIGRA_DRIVES", "man migra", "--large", "printf y | migra"}) {
    EXPECT_NE(posix.find(own), std::string::npos) << own;
  }
  for (const char* own : {"set KIVOTA=C:\\DATA", "/large", "/?", "cmd.exe", "echo y| migra"}) {
    EXPECT_NE(windows.find(own), std::string::npos) << own;
  }
  for (const char* posix_only : {"MIGRA_DRIVES", "man ", "DOS path", "printf"}) {
    EXPECT_EQ(windows.find(posix_only), std::string::npos) << posix_only;
  }
  for (const std::string* text : {&posix, &windows}) {
    EXPECT_EQ(text->find('\r'), std::string::npos);
    EXPECT_EQ(text->back(), '\n');
    // Every line fits an 80-column screen.
    size_t start = 0;
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 79u) << text->substr(start, end - start);
    }
  }
}

// The closing line: which stream each kind of end gets it on, -q, the
// folder named or the current one, and an answer that cannot be written.
TEST(ClosingLineTest, GoesWhereEachKindOfEndSaysIt) {
  struct Case {
    RunMode mode;
    int status;
    bool quiet;
    std::optional<AnswerStream> stream;  // none: not written
  };
  const Case cases[] = {
      {RunMode::kConvert, 0, false, AnswerStream::kError},
      {RunMode::kConvert, 0, true, std::nullopt},
      {RunMode::kConvert, kUsageStatus, true, AnswerStream::kError},
      {RunMode::kCheck, 6, true, AnswerStream::kOutput},
      {RunMode::kCheck, kUsageStatus, false, AnswerStream::kOutput},
      {RunMode::kRestore, 0, false, AnswerStream::kOutput},
      {RunMode::kRestore, 1, false, AnswerStream::kError},
      {RunMode::kRestore, 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.mode) << " " << c.status << " " << c.quiet);
    Closing closing;
    closing.mode = c.mode;
    closing.status = c.status;
    closing.outcome = "done";
    closing.named = "data";
    closing.current = "/home/me";
    std::vector<std::pair<AnswerStream, std::string>> written;
    EXPECT_TRUE(write_closing_line(closing, c.quiet, [&](AnswerStream s, const std::string& t) {
      written.emplace_back(s, t);
      return true;
    }));
    if (!c.stream) {
      EXPECT_TRUE(written.empty());
      continue;
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].first, *c.stream);
    EXPECT_EQ(written[0].second,
              c.status == kUsageStatus ? "migra: 'data': done\n" : "migra: data: done\n");
  }
  // KIVOTA's folder not used: the current one is named, with the note; a
  // name's control bytes stay on the line.
  Closing kivota;
  kivota.outcome = "converted 2 lines";
  kivota.named = "new\n";
  kivota.named_directory = NamedDirectory::kNotMade;
  kivota.current = "/home/me";
  EXPECT_EQ(closing_line(kivota),
            "migra: /home/me: converted 2 lines (KIVOTA names new\\x0A, which does not exist "
            "and was not created: MIGRA worked in this folder instead)\n");
  // A verdict that cannot be written: false, and one line on standard error.
  Closing check;
  check.mode = RunMode::kCheck;
  check.outcome = "would convert";
  std::vector<AnswerStream> tried;
  EXPECT_FALSE(write_closing_line(check, false, [&](AnswerStream s, const std::string&) {
    tried.push_back(s);
    return s == AnswerStream::kError;
  }));
  EXPECT_EQ(tried, (std::vector<AnswerStream>{AnswerStream::kOutput, AnswerStream::kError}));
}

}  // namespace
}  // namespace migra::app
