// The command line of migra, read the same way on both hosts: what the
// arguments ask for, and the texts that answer them. Each host writes the
// texts in its own way (platform/posix/usage.h, platform/windows/usage.h).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace migra::common {

// Whose conventions the command line follows.
enum class Conventions {
  // Options begin with "-", in the case given; "/?" is also help; a word
  // that begins with "/" is a path and ignored.
  kPosix,
  // Options begin with "-" or "/", in any case ("/?", "/large", "--large").
  kWindows,
};

struct CommandLine {
  enum class Action {
    kRun,      // convert, with `options`
    kHelp,     // print the usage text, exit 0
    kVersion,  // print "migra 1.0.0", exit 0
    kRefuse,   // an unknown option: one line on standard error, exit 2
  };
  Action action = Action::kRun;
  RunOptions options;
  // The word refused (kRefuse).
  std::string refused;
};

// The exit status after an unknown option.
inline constexpr int kUsageStatus = 2;

// Reads the arguments (without the program's name), in their order: the
// first help, version or unknown option decides; "--large" counts wherever it
// stands; "--" ends the options, and every word that is not an option is
// ignored, as the original ignored its command tail.
CommandLine read_command_line(std::span<const std::string> words, Conventions conventions);

// The texts, with "\n" line ends, in UTF-8.
std::string usage_text(Conventions conventions);
std::string version_text();
std::string refusal_text(std::string_view word, Conventions conventions);

// Where an answer to the command line goes.
enum class AnswerStream { kOutput, kError };
// Writes an answer's text as the host writes to a standard stream; false when
// it could not all be written.
using AnswerWriter = std::function<bool(AnswerStream stream, const std::string& text)>;

// Help and version go to standard output, with exit status 0 (255 when the
// text could not be written); an unknown option is one line on standard
// error and status 2. A run gives nullopt.
std::optional<int> answer_command_line(const CommandLine& line, Conventions conventions,
                                       const AnswerWriter& write);

}  // namespace migra::common
