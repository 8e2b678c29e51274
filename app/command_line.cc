/*
 * Turns the argument words of a command line into a CommandLine, and later turns the result of a
 * run into one closing line. read_command_line sorts words into options and directory words,
 * settle_directories replaces those words with the directories they name, and answer_command_line
 * prints help, version or a refusal, or hands back nullopt so that a run can start.
 * settle_directories has to come before answer_command_line, because it can still change the
 * action to kRefuse. Functions here keep no state between calls: the file system is seen through
 * `kind_of`, and output leaves through an AnswerWriter.
 */
#include "app/command_line.h"

#include <algorithm>

#include "conversion/spelling.h"
#include "migra_version.h"
#include "platform/common/printable.h"

namespace migra::app {

using common::append_printable;
using common::printable;

namespace {

// An option by its name, written "--name" (or "-h") on both hosts and also
// "/name" on Windows.
struct Option {
  // kAction marks an option that ends the reading with its own `action`. For the other values the
  // reader sets a flag and goes on, and the row's `action` is not looked at.
  enum class Sets { kAction, kLarge, kCheck, kRestore, kQuiet, kLf };
  std::string_view name;
  CommandLine::Action action;
  Sets sets = Sets::kAction;
};

// The order of the rows matters: option_named returns row 0 for the short forms of help, and
// kQuietOption picks its row by index. Names stand here without a prefix and in small letters.
constexpr Option kOptions[] = {
    {"help", CommandLine::Action::kHelp},
    {"version", CommandLine::Action::kVersion},
    {"large", CommandLine::Action::kRun, Option::Sets::kLarge},
    {"check", CommandLine::Action::kRun, Option::Sets::kCheck},
    {"restore", CommandLine::Action::kRun, Option::Sets::kRestore},
    {"quiet", CommandLine::Action::kRun, Option::Sets::kQuiet},
    {"lf", CommandLine::Action::kRun, Option::Sets::kLf},
};
// Index 5 is the "quiet" row, counted from 0. A row inserted above it shifts the count, and "-q"
// would then set another option.
constexpr const Option& kQuietOption = kOptions[5];

// Compares names in ASCII capitals: Windows reads its options in any case.
bool same_name(std::string_view a, std::string_view b, bool any_case) {
  if (!any_case) return a == b;
  // Folds a to z alone, without the locale, so the bytes of UTF-8 letters outside ASCII compare as
  // they are.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The sizes are compared first because this form of std::equal reads as many characters from `b`
  // as `a` has, and would run past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// The option a word names, or nullptr. "/?" and "-h" are help on both hosts.
const Option* option_named(std::string_view word, Conventions conventions) {
  // kPage falls on the POSIX side here, as in the other tests of this kind in the file.
  const bool windows = conventions == Conventions::kWindows;
  // "/h" counts on Windows alone, since elsewhere it is a path. The short forms are tested before
  // the table, which holds long names only: "--h" finds no row and is refused as unknown.
  if (word == "/?" || same_name(word, "-h", windows) || (windows && same_name(word, "/h", true))) {
    return &kOptions[0];
  }
  if (same_name(word, "-q", windows) || (windows && same_name(word, "/q", true))) {
    return &kQuietOption;
  }
  std::string_view name;
  // A long name needs two dashes. "-large" passes both prefix tests, gives nullptr, and is then
  // refused by the reader because it still looks like an option.
  if (word.starts_with("--")) {
    name = word.substr(2);
  } else if (windows && word.starts_with("/")) {
    name = word.substr(1);
  } else {
    return nullptr;
  }
  for (const Option& option : kOptions) {
    // The whole name must match, so a shortened form such as "--rest" is unknown.
    if (same_name(name, option.name, windows)) return &option;
  }
  return nullptr;
}

// Whether a word is written as an option: "-" and a character, or on Windows
// "/" and a character. A lone "-" is an ordinary word.
bool looks_like_option(std::string_view word, Conventions conventions) {
  // This also keeps the empty word from being indexed below. An empty word therefore counts as a
  // directory word.
  if (word.size() < 2) return false;
  // On Windows a folder written "/data" is taken for an unknown option; after "--" it is read as a
  // directory, because this test is then no longer reached.
  return word[0] == '-' || (conventions == Conventions::kWindows && word[0] == '/');
}

// The parts of the usage text that differ between the hosts.
struct HostTexts {
  // usage_text joins these parts with the shared texts in a fixed order. Some parts end in the
  // middle of a line, which the shared text after them completes, so blanks at their ends are part
  // of the layout.
  std::string_view usage;
  std::string_view no_terminal;
  std::string_view large_option;  // the option's column, before its meaning
  std::string_view other_options;
  std::string_view environment;
  std::string_view closing;  // after the exit statuses, or empty
};

constexpr std::string_view kDescription =
    "Upgrades the Kivota data file KIVOTA.DAT in the data directory from the\n"
    "version 1.0 line layout (242 characters) to the version 1.1 layout (270\n"
    "characters), after having the command interpreter copy it to KIVOTA.OLD.\n"
    "It asks first: Y converts, any other key leaves everything as it was.\n"
    "The data directory is DIR, else the one KIVOTA names, else the current one.\n"
    "After a run one line on standard error says what happened.\n";

// Follows `large_option`, which fills the first 16 columns. The later lines bring their own 16
// blanks, so both have to change together.
constexpr std::string_view kLargeMeaning =
    "room for a data file of up to 501 lines, needed exactly when a\n"
    "                run without it stops with error 14 \"Out of string space\"\n"
    "                (from about 233 full lines of 242 characters; shorter\n"
    "                lines fit more); --check tells it beforehand\n";

// The two blanks that end `other_options` indent the first line of this text.
constexpr std::string_view kModes =
    "DIR           the data directory, as KIVOTA=DIR would name it (the\n"
    "                path of its KIVOTA.DAT also names it); wins over KIVOTA\n";

constexpr std::string_view kExitStatus =
    "Exit status:\n"
    "  0    the run ended normally: converted, or nothing changed; --check:\n"
    "       every directory would convert; --restore: put back, or nothing to do\n"
    "  1    refused, nothing changed: the data file or the backup KIVOTA.OLD\n"
    "       could not be trusted (the reason is shown); --restore: refused,\n"
    "       nothing changed\n"
    "  2    an unknown option, or a word that names no folder that can be\n"
    "       entered: nothing done\n"
    "  255  an error stopped it, with a one-line report; the line after it\n"
    "       says what to do\n"
    "  --check, for each directory (with several, the highest):\n"
    "  3    already in the version 1.1 layout   4    needs --large\n"
    "  5    too large even with --large         6    a run would refuse\n"
    "  7    no data file, or none that can be read\n"
    "  8    a run would stop with an error before it changes anything\n";

// The members are set by position, so the order of these strings must stay that of HostTexts. The
// same holds for the Windows texts.
constexpr HostTexts kPosixTexts{
    "Usage: migra [--large] [--lf] [-q] [DIR]\n"
    "       migra --check [--large] [--lf] [DIR...]\n"
    "       migra --restore [DIR]\n"
    "       migra --help | --version\n",
    "With standard input and output redirected it runs without a terminal:\n"
    "  printf y | migra > log.txt\n",
    "  --large       ",
    "  --check       look only: one line for each DIR (or the data directory)\n"
    "                on what a run would do; nothing is written or started\n"
    "  --restore     put KIVOTA.OLD back as KIVOTA.DAT, only over the exact\n"
    "                conversion of it, so that no work done since is lost\n"
    "  --lf          read lines ended by LF alone (a file saved on Linux) as\n"
    "                lines; the backup keeps the file as it is\n"
    "  -q, --quiet   no line on standard error after the run\n"
    "  -h, --help    show this text and exit (also /?)\n"
    "  --version     show the version and exit\n"
    "  ",
    "Environment:\n"
    "  KIVOTA        the data directory to work in, as a DOS path (D:\\KIVOTA)\n"
    "  COMSPEC       the command interpreter that makes the backup\n"
    "                (default: migra-command, beside migra)\n"
    "  MIGRA_DRIVES  more DOS drives, as LETTER=absolute-path;... (C: is /)\n",
    "The manual: man migra\n",
};

constexpr HostTexts kWindowsTexts{
    "Usage: migra [/large] [/lf] [/q] [DIR]\n"
    "       migra /check [/large] [/lf] [DIR...]\n"
    "       migra /restore [DIR]\n"
    "       migra /? | /version\n",
    "With standard input and output redirected it runs without a console:\n"
    "  echo y| migra > log.txt\n",
    "  /large        ",
    "  /check        look only: one line for each DIR (or the data folder) on\n"
    "                what a run would do; nothing is written or started\n"
    "  /restore      put KIVOTA.OLD back as KIVOTA.DAT, only over the exact\n"
    "                conversion of it, so that no work done since is lost\n"
    "  /lf           read lines ended by LF alone (a file saved on Linux) as\n"
    "                lines; the backup keeps the file as it is\n"
    "  /q, /quiet    no line on standard error after the run\n"
    "  /?            show this text and exit\n"
    "  /version      show the version and exit\n"
    "Options may be written in any case, and also as --large, --lf, --check,\n"
    "--restore, --quiet, -q, --help, -h and --version.\n"
    "  ",
    "Environment:\n"
    "  KIVOTA        the data folder to work in, its name in any case:\n"
    "                  set KIVOTA=C:\\DATA\n"
    "  COMSPEC       the command interpreter that makes the backup (cmd.exe)\n",
    "",
};

// A folder word as Windows gives it, taken as the user wrote it:
// - a name written in quotes with a backslash at its end ("C:\some folder\")
//   reaches the program as C:\some folder" (the C run-time reads a backslash
//   before a quote as a quote of the name); no Windows name holds a quote, so
//   a quote at the end stands for that backslash;
// - the long-path prefix \\?\ names what follows it (\\?\UNC\server\share is
//   \\server\share).
std::string windows_folder_word(std::string word) {
  if (word.ends_with('"')) {
    while (word.ends_with('"')) word.pop_back();
    if (!word.ends_with('\\')) word += '\\';
  }
  constexpr std::string_view kLongPrefix = "\\\\?\\";
  constexpr std::string_view kLongUnc = "\\\\?\\UNC\\";
  // The UNC prefix must be tested first, because it begins with the plain one:
  // \\?\UNC\server\share would otherwise become UNC\server\share, a relative path. Both tests ask
  // for a word longer than the prefix, so a bare prefix stays as it is.
  if (word.size() > kLongUnc.size() && same_name(word.substr(0, kLongUnc.size()), kLongUnc, true)) {
    word.replace(0, kLongUnc.size(), "\\\\");
  } else if (word.size() > kLongPrefix.size() && word.starts_with(kLongPrefix)) {
    // For example, \\?\C:\data becomes C:\data.
    word.erase(0, kLongPrefix.size());
  }
  return word;
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> words, Conventions conventions) {
  CommandLine line;
  bool options_ended = false;
  // `check` and `restore` are kept apart until all words are read, because the mode is a single
  // field: writing it at once would let the later option silently replace the earlier one.
  bool check = false;
  bool restore = false;
  auto add_directory = [&](const std::string& word) {
    line.directories.push_back(conventions == Conventions::kWindows ? windows_folder_word(word)
                                                                    : word);
  };
  for (const std::string& word : words) {
    // Once "--" has been seen, nothing is tested as an option any more, so a second "--" is a
    // directory word too.
    if (options_ended) {
      add_directory(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (const Option* option = option_named(word, conventions)) {
      switch (option->sets) {
        case Option::Sets::kAction:
          line.action = option->action;
          // The words after this one are not read. "--check --restore --help" therefore shows the
          // help, as the conflict of the first two is tested only after the loop.
          return line;
        case Option::Sets::kLarge:
          line.options.large = true;
          break;
        case Option::Sets::kCheck:
          check = true;
          break;
        case Option::Sets::kRestore:
          restore = true;
          break;
        case Option::Sets::kQuiet:
          line.quiet = true;
          break;
        case Option::Sets::kLf:
          line.options.lf = true;
          break;
      }
      // The breaks above leave only the switch; this goes on to the next word, so that the option
      // is not also taken for a directory.
      continue;
    }
    // Known options have been handled above, so a word that still looks like one is unknown. It is
    // refused rather than taken for a folder, which would turn a mistyped option into a run on the
    // wrong directory.
    if (looks_like_option(word, conventions)) {
      line.action = CommandLine::Action::kRefuse;
      line.refused = refusal_text(word, conventions);
      return line;
    }
    add_directory(word);
  }
  if (check && restore) {
    line.action = CommandLine::Action::kRefuse;
    line.refused =
        spelled_for("migra: --check and --restore cannot be asked for together; nothing was done\n",
                    conventions);
    return line;
  }
  // With neither option the mode keeps the value RunOptions starts with.
  if (check) line.options.mode = RunMode::kCheck;
  if (restore) line.options.mode = RunMode::kRestore;
  return line;
}

namespace {

bool is_separator(char c, Conventions conventions) {
  // The colon counts on Windows because a drive may stand directly before a name: in
  // "D:KIVOTA.DAT" the name begins after it.
  return c == '/' || (conventions == Conventions::kWindows && (c == '\\' || c == ':'));
}

// Where the directory words joined by blanks name a data directory (a folder
// name with blanks, written without quotes): how to write the command with
// that name quoted, as the host's command interpreter reads it; empty where
// they do not, or where the name cannot be quoted so (a POSIX name with a
// single quote).
std::string quoting_hint(const CommandLine& line, const std::vector<std::string>& words,
                         Conventions conventions,
                         const std::function<PathKind(const std::string&)>& kind_of) {
  std::string name;
  // The words C:\My and Data give "C:\My Data". Runs of several blanks between words cannot be
  // restored, since the arguments no longer show them.
  for (const std::string& word : words) name += (name.empty() ? "" : " ") + word;
  std::string refusal;
  const PathKind kind = kind_of(name);
  // A file is accepted only when it is a data file, as in "My Data/KIVOTA.DAT". `refusal` is
  // filled by the call but dropped, because the caller has its own sentence.
  if (kind != PathKind::kDirectory &&
      (kind != PathKind::kFile || !data_directory_of(name, kind, conventions, refusal))) {
    return {};
  }
  const bool windows = conventions == Conventions::kWindows;
  // Within single quotes a POSIX shell has no way to write a single quote, so the suggested
  // command would not work when pasted.
  if (!windows && name.find('\'') != std::string::npos) return {};
  std::string command = "migra";
  // --check does not appear here because the caller refuses several directories only in the other
  // modes.
  if (line.options.mode == RunMode::kRestore) command += " --restore";
  if (line.options.large) command += " --large";
  if (line.quiet) command += " -q";
  const char quote = windows ? '"' : '\'';
  // Begins with "; " because the hint continues the caller's sentence. Only the command passes
  // through spelled_for, so a folder name that contains an option's spelling is shown unchanged.
  return "; put a folder name with spaces in quotes: " + spelled_for(command, conventions) + " " +
         quote + printable(name) + quote;
}

// The refusal of a Windows folder word that holds a quote, which no Windows
// name does: a name written in quotes with a backslash at its end followed
// by more words ("C:\some folder\" /large) reaches the program as one word,
// C:\some folder" /large, the backslash having kept the quote open.
std::string quote_refusal(const std::string& word) {
  // Keeps what stands before the first quote: C:\some folder" /large gives C:\some folder. Without
  // backslashes at its end, the name can be quoted again without the same mishap.
  std::string folder = word.substr(0, word.find('"'));
  while (folder.ends_with('\\')) folder.pop_back();
  std::string text = "migra: '" + printable(word) + "' is no folder name (none holds a quote)";
  // A word that begins with a quote leaves no folder to suggest, so the advice is left out.
  if (!folder.empty()) {
    text += ": a backslash just before a closing quote keeps the quote open; write \"" +
            printable(folder) + "\" without the last backslash";
  }
  return text + "; nothing was done\n";
}

}  // namespace

std::optional<std::string> data_directory_of(const std::string& word, PathKind kind,
                                             Conventions conventions, std::string& refusal) {
  if (kind == PathKind::kDirectory) return word;
  // Walks back to just after the last separator, or to 0 where there is none. `name_at` then
  // splits the word into folder and name.
  size_t name_at = word.size();
  while (name_at > 0 && !is_separator(word[name_at - 1], conventions)) --name_at;
  const std::string_view name = std::string_view(word).substr(name_at);
  // A missing KIVOTA.DAT also counts, so a path to a data file that is not there still names its
  // folder. The name is compared in any case on every host.
  if (same_name(name, "KIVOTA.DAT", true) && kind != PathKind::kOther) {
    // The bare file name has no folder part, and an empty string would name no directory, so the
    // current one is written out.
    if (name_at == 0) return std::string(".");
    std::string folder = word.substr(0, name_at);
    // "/KIVOTA.DAT" is in the root; "data/KIVOTA.DAT" in "data/"; "D:KIVOTA.DAT"
    // in D:'s current directory.
    return folder;
  }
  // A path that does not exist is passed on as a directory, not refused here; what becomes of it
  // is told later through NamedDirectory.
  if (kind == PathKind::kMissing) return word;
  refusal = "migra: '" + word +
            "' is a file, not a folder or a KIVOTA.DAT; nothing was done (try '" +
            spelled_for("migra --help", conventions) + "')\n";
  return std::nullopt;
}

void settle_directories(CommandLine& line, Conventions conventions,
                        const std::function<PathKind(const std::string&)>& kind_of) {
  // A line that already asks for help or version, or was refused, keeps its answer, and `kind_of`
  // is not called for it.
  if (line.action != CommandLine::Action::kRun) return;
  // A copy of the words as they were typed: the loop below overwrites them, and quoting_hint must
  // join the typed ones. "Data/KIVOTA.DAT", for instance, is "Data/" after the loop.
  const std::vector<std::string> words = line.directories;
  for (std::string& word : line.directories) {
    // read_command_line has already removed quotes at the end of a word, so one found here stands
    // further inside. On POSIX a quote is an ordinary character of a name.
    if (conventions == Conventions::kWindows && word.find('"') != std::string::npos) {
      line.action = CommandLine::Action::kRefuse;
      line.refused = quote_refusal(word);
      return;
    }
    // A refusal writes its sentence straight into `line.refused`; only the action remains to be
    // set.
    std::optional<std::string> directory =
        data_directory_of(word, kind_of(word), conventions, line.refused);
    if (!directory) {
      line.action = CommandLine::Action::kRefuse;
      return;
    }
    word = std::move(*directory);
  }
  // Counted after the loop, so a word that is refused for itself gets its own, more exact sentence
  // first.
  if (line.directories.size() > 1 && line.options.mode != RunMode::kCheck) {
    line.action = CommandLine::Action::kRefuse;
    line.refused =
        std::string("migra: one folder at a time") +
        (line.options.mode == RunMode::kRestore ? " for --restore" : " for a conversion") +
        " (only --check takes several); nothing was done";
    // The hint is added after the spelling is settled and brings its own, so the user's folder
    // name does not pass through spelled_for. It may be empty; the line end is added either way.
    line.refused = spelled_for(line.refused, conventions) +
                   quoting_hint(line, words, conventions, kind_of) + "\n";
  }
}

std::string kivota_for(const std::string& directory) {
  // Setting bit 0x20 turns an ASCII capital into its small letter: 'E' is 0x45 and becomes 0x65,
  // 'e'. The size is tested first, so the indexing stays in range. "E:\" has three characters and
  // passes unchanged.
  const bool drive_alone = directory.size() == 2 && directory[1] == ':' &&
                           ((directory[0] | 0x20) >= 'a' && (directory[0] | 0x20) <= 'z');
  return drive_alone ? directory + "." : directory;
}

std::string usage_text(Conventions conventions) {
  // The page, which has no command line, never asks for it: POSIX's text.
  if (conventions == Conventions::kPage) conventions = Conventions::kPosix;
  const HostTexts& host = conventions == Conventions::kWindows ? kWindowsTexts : kPosixTexts;
  std::string text;
  // The literals are wrapped in std::string_view because the elements of such a list must all have
  // one type.
  for (std::string_view part :
       {host.usage, std::string_view("\n"), kDescription, host.no_terminal, std::string_view("\n"),
        std::string_view("Options:\n"), host.large_option}) {
    text += part;
  }
  // The shared texts use the "--" spelling and go through spelled_for. The host's parts are added
  // as they are: they are already in the host's spelling, and the Windows one also lists the "--"
  // forms as such.
  text += spelled_for(kLargeMeaning, conventions);
  text += host.other_options;
  text += spelled_for(kModes, conventions);
  for (std::string_view part : {std::string_view("\n"), host.environment, std::string_view("\n")}) {
    text += part;
  }
  text += spelled_for(kExitStatus, conventions);
  // The blank line belongs to the closing part, so a host without one does not end its text with
  // an empty line.
  if (!host.closing.empty()) (text += "\n") += host.closing;
  return text;
}

std::string version_text() { return std::string("migra ") + kVersion + "\n"; }

std::string refusal_text(std::string_view word, Conventions conventions) {
  std::string text = "migra: unknown option '";
  text += word;
  text += "' (try '";
  text += spelled_for("migra --help", conventions);
  text += "')\n";
  return text;
}

ClosingStream closing_stream(RunMode mode, int status, bool quiet) {
  // The order of the tests makes the rule: the usage status and a look are settled before `quiet`
  // is asked. After that, a restore with status 0 goes to standard output, while a restore with
  // status 1 or a conversion with any other status than usage goes to standard error.
  if (status == kUsageStatus)
    return mode == RunMode::kCheck ? ClosingStream::kOutput : ClosingStream::kError;
  if (mode == RunMode::kCheck) return ClosingStream::kOutput;
  if (quiet) return ClosingStream::kNone;
  return mode == RunMode::kRestore && status == 0 ? ClosingStream::kOutput : ClosingStream::kError;
}

namespace {

// What became of the directory named, where the run worked in the current
// one instead.
std::string named_directory_note(const Closing& c) {
  const std::string kivota = "KIVOTA names " + printable(c.named) + ", which ";
  switch (c.named_directory) {
    // A directory that was used needs no note: this leaves the switch for the empty result at the
    // end, which closing_line takes as a sign to add no brackets.
    case NamedDirectory::kUsed:
      break;
    case NamedDirectory::kMade:
      return kivota +
             "did not exist: it was created, empty, and MIGRA worked in this folder "
             "instead";
    case NamedDirectory::kNotMade:
      return kivota + "does not exist and was not created: MIGRA worked in this folder instead";
    case NamedDirectory::kNotEntered:
      return kivota +
             "cannot be entered: " + (c.mode == RunMode::kCheck ? "a run works" : "MIGRA worked") +
             " in this folder instead";
    case NamedDirectory::kWouldAsk:
      return kivota +
             "does not exist: a run offers to create it, and works in this folder "
             "either way";
  }
  return {};
}

}  // namespace

std::string closing_line(const Closing& c) {
  // With `named` "/data", used, and the outcome "converted", the line is "migra: /data:
  // converted". Had "/data" not been used, the current directory would stand in its place and the
  // note would follow in brackets.
  std::string line = "migra: ";
  if (c.status == kUsageStatus) {
    // A directory argument that names none: quoted, so that a blank at its
    // end, or nothing at all, can be seen.
    line += '\'';
    append_printable(line, c.named);
    // The name is shown only when the run worked there; otherwise the current directory is the
    // place the outcome speaks of.
    line += '\'';
  } else if (c.named.empty() || c.named_directory != NamedDirectory::kUsed) {
    line += printable(c.current);
  } else {
    line += printable(c.named);
  }
  line += ": ";
  line += c.outcome;
  if (const std::string note = named_directory_note(c); !note.empty()) line += " (" + note + ")";
  return line + "\n";
}

std::string said_closing_line(const Closing& closing, bool quiet) {
  // An empty outcome gives no line even where a stream is chosen, so callers can test the returned
  // text alone.
  if (closing.outcome.empty() ||
      closing_stream(closing.mode, closing.status, quiet) == ClosingStream::kNone) {
    return {};
  }
  return closing_line(closing);
}

bool write_closing_line(const Closing& closing, bool quiet, const AnswerWriter& write) {
  const std::string line = said_closing_line(closing, quiet);
  // Nothing to say counts as success, so silence is not mistaken for a failed write.
  if (line.empty()) return true;
  if (closing_stream(closing.mode, closing.status, quiet) == ClosingStream::kError) {
    // The result is not looked at: this is the stream on which a failure would be reported, and
    // the line here is a report, not the answer asked for.
    write(AnswerStream::kError, line);
    return true;
  }
  if (write(AnswerStream::kOutput, line)) return true;
  write(AnswerStream::kError, "migra: cannot write to standard output\n");
  return false;
}

std::optional<int> answer_command_line(const CommandLine& line, Conventions conventions,
                                       const AnswerWriter& write) {
  using Action = CommandLine::Action;
  switch (line.action) {
    case Action::kRun:
      // nullopt means that the caller has to do the run; a number is the exit status, with the
      // answer already written or tried.
      return std::nullopt;
    case Action::kRefuse:
      write(AnswerStream::kError, line.refused);
      return kUsageStatus;
    case Action::kHelp:
    case Action::kVersion:
      // Help and version share the write below, so a failed write is reported the same way for
      // both.
      break;
  }
  const std::string text =
      line.action == Action::kVersion ? version_text() : usage_text(conventions);
  // The status is 0 only when the whole text went out, so a script that redirects the help to a
  // full disk sees 255.
  if (write(AnswerStream::kOutput, text)) return 0;
  write(AnswerStream::kError, "migra: cannot write to standard output\n");
  return 255;
}

}  // namespace migra::app
