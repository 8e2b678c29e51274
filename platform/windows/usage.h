// The answers of migra.exe to the command line's help, version and unknown
// options, given before anything else happens.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/common/command_line.h"

namespace migra::windows {

// The arguments after the program's name, as the C run-time split the
// command line, in UTF-8.
std::vector<std::string> argument_words(int argc, wchar_t** argv);

// Writes a text of "\n"-ended UTF-8 lines to a standard handle: to the console
// as UTF-16 characters, elsewhere as code page 437 bytes with CR LF line ends.
// False when it could not be written.
bool write_text(HANDLE handle, const std::string& text);

// The answer to the command line (common::answer_command_line), written to
// the standard streams.
std::optional<int> answer_command_line(const common::CommandLine& line);

}  // namespace migra::windows
