// The two informational arguments of migra on a POSIX host, "--help" and
// "--version", answered before anything else happens.
#pragma once

#include <optional>

namespace migra::posix {

// The first argument that is exactly "--help" or "--version" is answered on
// standard output ("--version": "migra 1.0.0"; "--help": a short usage text),
// and the result is the exit status: 0, or 255 when the text could not be
// written. Without one the result is nullopt; every other argument is ignored.
std::optional<int> answer_help_or_version(int argc, char** argv);

}  // namespace migra::posix
