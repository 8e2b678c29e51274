// The command line of migra.exe as the entry program reads it, and its
// texts as they are written to a standard handle.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace migra::windows {

// The arguments after the program's name, as the C run-time split the
// command line, in UTF-8.
std::vector<std::string> argument_words(int argc, wchar_t** argv);

// Writes a text of "\n"-ended UTF-8 lines to a standard handle: to the console
// as UTF-16 characters, elsewhere as code page 437 bytes with CR LF line ends.
// False when it could not be written.
bool write_text(HANDLE handle, const std::string& text);

}  // namespace migra::windows
