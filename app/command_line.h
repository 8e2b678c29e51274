// The command line of migra, read the same way on every host: what the
// arguments ask for, the texts that answer them, and the closing line. The
// host writes them to its standard streams (HostStart::write).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace migra::app {

// Whose conventions the command line follows (runtime/runtime.h):
// - kPosix: options begin with "-", in the case given; "/?" is also help; a
//   word that begins with "/" is a path;
// - kWindows: options begin with "-" or "/", in any case ("/?", "/large",
//   "--large");
// - kPage: the page's choices, given as POSIX words; its texts name the
//   page's switches and buttons instead of options.
using migra::Conventions;

struct CommandLine {
  enum class Action {
    kRun,      // convert, look or restore, with `options`
    kHelp,     // print the usage text, exit 0
    kVersion,  // print "migra" and the version, exit 0
    kRefuse,   // an unknown option: one line on standard error, exit 2
  };
  Action action = Action::kRun;
  RunOptions options;
  // No line on standard error after the run (-q, --quiet).
  bool quiet = false;
  // The directory words, in their order, as given (settle_directories turns
  // each into the data directory it names).
  std::vector<std::string> directories;
  // The word refused (kRefuse), or the sentence that refuses the line.
  std::string refused;
};

// The exit status after an unknown option or a word that names no data
// directory.
inline constexpr int kUsageStatus = 2;

// Reads the arguments (without the program's name), in their order: the
// first help, version or unknown option decides; "--large", "--check",
// "--restore" and "--quiet" count wherever they stand; every other word is a
// directory, and so is every word after "--". On Windows a directory word's
// quote at its end is the backslash that the C run-time took for a quote
// ("C:\some folder\" comes as C:\some folder"), and the prefix of a long path
// (\\?\) is dropped.
CommandLine read_command_line(std::span<const std::string> words, Conventions conventions);

// What a path names, as the host tells it.
enum class PathKind { kMissing, kDirectory, kFile, kOther };

// The data directory a directory word names: the word itself, or the folder
// of a data file's path (its last name KIVOTA.DAT in any case). Nothing for
// a path that names another file, with the sentence that says so.
std::optional<std::string> data_directory_of(const std::string& word, PathKind kind,
                                             Conventions conventions, std::string& refusal);

// Turns the directory words of `line` into the data directories they name
// (`kind_of` tells what each is), and refuses (kRefuse, with the sentence in
// `refused`) a word that names another file, on Windows a word that holds a
// quote, more than one directory for a conversion or a restore (with how to
// quote a folder name that the words name joined by blanks), and --check
// with --restore.
void settle_directories(CommandLine& line, Conventions conventions,
                        const std::function<PathKind(const std::string&)>& kind_of);

// KIVOTA's value for a directory word: the word itself, but for a drive
// alone ("E:"), which names that drive's current directory ("E:.").
std::string kivota_for(const std::string& directory);

// The texts, with "\n" line ends, in UTF-8.
std::string usage_text(Conventions conventions);
std::string version_text();
std::string refusal_text(std::string_view word, Conventions conventions);

// Where the line that says how a run ended goes: standard output for a
// look's verdict and a restore that did what was asked, which are the
// answer; standard error otherwise; nowhere after --quiet, but for a look
// and for a directory argument that names no directory.
enum class ClosingStream { kNone, kOutput, kError };
ClosingStream closing_stream(RunMode mode, int status, bool quiet);

// What the line that says how a run ended is made of.
struct Closing {
  RunMode mode = RunMode::kConvert;
  int status = 0;
  std::string outcome;  // the run's (Runtime::outcome)
  // The directory as the user named it (the argument, else KIVOTA's value),
  // empty where none was named, and what became of it.
  std::string named;
  NamedDirectory named_directory = NamedDirectory::kUsed;
  // The host's current directory at the end of the run.
  std::string current;
};

// The line: the program's name, the directory the run worked in (the one
// named where it was used, otherwise the current one, with what became of
// the one named), and the outcome. Control bytes in names are shown as
// \xNN, so that the line stays one line.
std::string closing_line(const Closing& closing);

// Where an answer to the command line goes.
enum class AnswerStream { kOutput, kError };
// Writes an answer's text as the host writes to a standard stream; false when
// it could not all be written.
using AnswerWriter = std::function<bool(AnswerStream stream, const std::string& text)>;

// The closing line where one is said (closing_stream), else empty: none
// after --quiet (but for a look and a folder argument that names none), nor
// where the run gave no outcome.
std::string said_closing_line(const Closing& closing, bool quiet);

// Writes the closing line where closing_stream says, through `write`; false
// when it could not be written where it is the answer (standard output),
// after one line on standard error that says so.
bool write_closing_line(const Closing& closing, bool quiet, const AnswerWriter& write);

// Help and version go to standard output, with exit status 0 (255 when the
// text could not be written); an unknown option is one line on standard
// error and status 2. A run gives nullopt.
std::optional<int> answer_command_line(const CommandLine& line, Conventions conventions,
                                       const AnswerWriter& write);

}  // namespace migra::app
