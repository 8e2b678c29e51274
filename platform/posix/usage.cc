/*
 * Ties the shared command-line answers to the POSIX conventions and to the two standard
 * descriptors.
 */
#include "platform/posix/usage.h"

#include <unistd.h>

#include <string_view>

#include "platform/posix/write_all.h"

namespace migra::posix {

std::vector<std::string> argument_words(int argc, char** argv) {
  std::vector<std::string> words;
  // Starts at 1 to leave out the program's name, so an argc of 0 or 1 gives no words.
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

std::optional<int> answer_command_line(const common::CommandLine& line) {
  return common::answer_command_line(
      line, common::Conventions::kPosix, [](common::AnswerStream stream, const std::string& text) {
        return write_all(stream == common::AnswerStream::kOutput ? STDOUT_FILENO : STDERR_FILENO,
                         text);
      });
}

}  // namespace migra::posix
