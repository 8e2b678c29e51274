/*
 * Turns the program's arguments into one action, then into the text and exit status that answer
 * it. read_command_line goes through the words once and fills a CommandLine, whose defaults mean a
 * plain run; answer_command_line takes that result, builds the matching text and hands it to the
 * host's writer. A run gets no answer here, which tells the caller to go on. Nothing is kept
 * between calls, so the caller passes the same conventions to both steps; otherwise a refusal
 * could point to help in the other host's form.
 */
#include "platform/common/command_line.h"

#include <algorithm>

#include "migra_version.h"

namespace migra::common {

namespace {

// An option by its name, written "--name" (or "-h") on both hosts and also
// "/name" on Windows.
struct Option {
  std::string_view name;
  CommandLine::Action action;
};

// Help must stay first: option_named returns the first entry for "/?" and "-h" without searching.
// An entry with kRun does not end the reading of the words; read_command_line takes it as a
// request for the large setting.
constexpr Option kOptions[] = {
    {"help", CommandLine::Action::kHelp},
    {"version", CommandLine::Action::kVersion},
    {"large", CommandLine::Action::kRun},
};

// Compares names in ASCII capitals: Windows reads its options in any case.
bool same_name(std::string_view a, std::string_view b, bool any_case) {
  if (!any_case) return a == b;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The sizes are compared first because std::equal takes the length from `a` alone and would read
  // past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return upper(x) == upper(y); });
}

// The option a word names, or nullptr. "/?" and "-h" are help on both hosts.
const Option* option_named(std::string_view word, Conventions conventions) {
  const bool windows = conventions == Conventions::kWindows;
  // These short forms have no entry in the table, so they are tested before the search. "-H" is
  // help on Windows only; on POSIX it matches nothing and read_command_line refuses it.
  if (word == "/?" || same_name(word, "-h", windows) || (windows && same_name(word, "/h", true))) {
    return &kOptions[0];
  }
  std::string_view name;
  if (word.starts_with("--")) {
    name = word.substr(2);
  } else if (windows && word.starts_with("/")) {
    name = word.substr(1);
  } else {
    return nullptr;
  }
  // The whole name must match, so "--larg" finds nothing. An empty name, left by a lone "/" on
  // Windows, matches no entry either.
  for (const Option& option : kOptions) {
    if (same_name(name, option.name, windows)) return &option;
  }
  return nullptr;
}

// Whether a word is written as an option: "-" and a character, or on Windows
// "/" and a character. A lone "-" is an ordinary word.
bool looks_like_option(std::string_view word, Conventions conventions) {
  // The length test also keeps word[0] from being read in an empty word.
  if (word.size() < 2) return false;
  return word[0] == '-' || (conventions == Conventions::kWindows && word[0] == '/');
}

// The parts of the usage text that differ between the hosts.
struct HostTexts {
  std::string_view usage;
  std::string_view no_terminal;
  std::string_view large_option;  // the option's column, before its meaning
  std::string_view other_options;
  std::string_view environment;
  std::string_view closing;  // after the exit statuses, or empty
};

constexpr std::string_view kDescription =
    "Upgrades the Kivota data file KIVOTA.DAT in the current directory from the\n"
    "version 1.0 line layout (242 characters) to the version 1.1 layout (270\n"
    "characters), after having the command interpreter copy it to KIVOTA.OLD.\n"
    "It asks first: Y converts, any other key leaves everything as it was.\n";

// Starts in mid-line, right after the host's large_option. That column is 16 characters wide on
// both hosts, and the later lines here are indented by 16 to match.
constexpr std::string_view kLargeMeaning =
    "room for a data file of up to 501 lines; needed for a\n"
    "                file of more than 233 full lines (242 characters), which\n"
    "                stops without it with error 14 \"Out of string space\"\n";

constexpr std::string_view kExitStatus =
    "Exit status:\n"
    "  0    the run ended normally: converted, or nothing changed\n"
    "  1    refused, nothing changed: the screen is too small, or the backup\n"
    "       KIVOTA.OLD could not be trusted (the reason is shown)\n"
    "  2    an unknown option: nothing was done\n"
    "  255  an error stopped it, with a one-line report; KIVOTA.DAT is as it was\n";

constexpr HostTexts kPosixTexts{
    "Usage: migra [--large]\n"
    "       migra --help | --version\n",
    "With standard input and output redirected it runs without a terminal:\n"
    "  printf y | migra > log.txt\n",
    "  --large       ",
    "  -h, --help    show this text and exit (also /?)\n"
    "  --version     show the version and exit\n",
    "Environment:\n"
    "  KIVOTA        the data directory to work in, as a DOS path (D:\\KIVOTA)\n"
    "  COMSPEC       the command interpreter that makes the backup\n"
    "                (default: migra-command, beside migra)\n"
    "  MIGRA_DRIVES  more DOS drives, as LETTER=absolute-path;... (C: is /)\n",
    "The manual: man migra\n",
};

constexpr HostTexts kWindowsTexts{
    "Usage: migra [/large]\n"
    "       migra /? | /version\n",
    "With standard input and output redirected it runs without a console:\n"
    "  echo y| migra > log.txt\n",
    "  /large        ",
    "  /?            show this text and exit\n"
    "  /version      show the version and exit\n"
    "Options may be written in any case, and also as --large, --help, -h and\n"
    "--version.\n",
    "Environment:\n"
    "  KIVOTA        the data folder to work in, its name in any case:\n"
    "                  set KIVOTA=C:\\DATA\n"
    "  COMSPEC       the command interpreter that makes the backup (cmd.exe)\n",
    "",
};

}  // namespace

CommandLine read_command_line(std::span<const std::string> words, Conventions conventions) {
  CommandLine line;
  for (const std::string& word : words) {
    // Tested before anything else, because looks_like_option would take "--" for an unknown
    // option. What was read before it still counts.
    if (word == "--") break;
    if (const Option* option = option_named(word, conventions)) {
      if (option->action == CommandLine::Action::kRun) {
        // Reading goes on, so a later word can still decide otherwise: "--large --help" shows the
        // help.
        line.options.large = true;
        continue;
      }
      line.action = option->action;
      return line;
    }
    // Reached only by words that option_named did not know. "-large" with a single dash is refused
    // on both hosts, while "/large" is refused on neither: Windows knows it, and POSIX passes over
    // it as a path.
    if (looks_like_option(word, conventions)) {
      line.action = CommandLine::Action::kRefuse;
      line.refused = word;
      return line;
    }
  }
  return line;
}

std::string usage_text(Conventions conventions) {
  const HostTexts& host = conventions == Conventions::kWindows ? kWindowsTexts : kPosixTexts;
  std::string text;
  // The order here is the order on the screen. Each part ends its own last line except
  // large_option, which kLargeMeaning continues; the lone "\n" parts make the blank lines between
  // sections.
  for (std::string_view part :
       {host.usage, std::string_view("\n"), kDescription, host.no_terminal, std::string_view("\n"),
        std::string_view("Options:\n"), host.large_option, kLargeMeaning, host.other_options,
        std::string_view("\n"), host.environment, std::string_view("\n"), kExitStatus}) {
    text += part;
  }
  if (!host.closing.empty()) (text += "\n") += host.closing;
  return text;
}

std::string version_text() { return std::string("migra ") + kVersion + "\n"; }

std::string refusal_text(std::string_view word, Conventions conventions) {
  const std::string_view help = conventions == Conventions::kWindows ? "migra /?" : "migra --help";
  std::string text = "migra: unknown option '";
  text += word;
  text += "' (try '";
  text += help;
  text += "')\n";
  return text;
}

std::optional<int> answer_command_line(const CommandLine& line, Conventions conventions,
                                       const AnswerWriter& write) {
  using Action = CommandLine::Action;
  switch (line.action) {
    case Action::kRun:
      return std::nullopt;
    case Action::kRefuse:
      // The writer's result is not looked at: the status is 2 whether or not the line could be
      // written.
      write(AnswerStream::kError, refusal_text(line.refused, conventions));
      return kUsageStatus;
    case Action::kHelp:
    case Action::kVersion:
      break;
  }
  // Only help and version come this far, so whatever is not version is help.
  const std::string text =
      line.action == Action::kVersion ? version_text() : usage_text(conventions);
  if (write(AnswerStream::kOutput, text)) return 0;
  // Standard output has just failed, so the report goes to the other stream, and the status is 255
  // even if that write fails too.
  write(AnswerStream::kError, "migra: cannot write to standard output\n");
  return 255;
}

}  // namespace migra::common
