#include "platform/posix/usage.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/posix/write_all.h"

namespace migra::posix {

std::vector<std::string> argument_words(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

std::optional<int> answer_command_line(const common::CommandLine& line) {
  using Action = common::CommandLine::Action;
  switch (line.action) {
    case Action::kRun:
      return std::nullopt;
    case Action::kRefuse:
      write_all(STDERR_FILENO, common::refusal_text(line.refused, common::Conventions::kPosix));
      return common::kUsageStatus;
    case Action::kHelp:
    case Action::kVersion:
      break;
  }
  const std::string text = line.action == Action::kVersion
                               ? common::version_text()
                               : common::usage_text(common::Conventions::kPosix);
  if (write_all(STDOUT_FILENO, text)) return 0;
  write_all(STDERR_FILENO, "migra: cannot write to standard output\n");
  return 255;
}

}  // namespace migra::posix
