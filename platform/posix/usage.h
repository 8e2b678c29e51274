// The command line of migra on a POSIX host, as the entry program reads it.
#pragma once

#include <string>
#include <vector>

namespace migra::posix {

// The arguments after the program's name, as words.
std::vector<std::string> argument_words(int argc, char** argv);

}  // namespace migra::posix
