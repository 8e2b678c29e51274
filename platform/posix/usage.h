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

// Help and version go to standard output, with exit status 0 (255 when the
// text could not be written); an unknown option is one line on standard
// error and status 2. A run gives nullopt.
std::optional<int> answer_command_line(const common::CommandLine& line);

}  // namespace migra::posix
