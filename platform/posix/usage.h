// The answers of migra on a POSIX host to the command line's help, version
// and unknown options, given before anything else happens.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/common/command_line.h"

namespace migra::posix {

// The arguments after the program's name, as words.
std::vector<std::string> argument_words(int argc, char** argv);

// The answer to the command line (common::answer_command_line), written to
// the standard streams.
std::optional<int> answer_command_line(const common::CommandLine& line);

}  // namespace migra::posix
