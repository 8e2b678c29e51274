// DOS text and Win32 text: names, paths and the environment are bytes in code
// page 437 on the program's side and UTF-16 on the Win32 side.
#pragma once

#include <string>
#include <string_view>

namespace migra::windows {

// Code page 437 bytes as UTF-16.
std::wstring wide_from_dos(std::string_view bytes);

// UTF-16 as code page 437 bytes. A character that the code page lacks becomes
// `unmappable` (a surrogate pair counts as one character); `lossless`, when
// given, tells whether none did.
std::string dos_from_wide(std::wstring_view text, char unmappable = '?', bool* lossless = nullptr);

// UTF-16 as UTF-8, and back: the command line's words, the answers to it and
// the debug log's paths.
std::string utf8_from_wide(std::wstring_view wide);
std::wstring wide_from_utf8(std::string_view text);

}  // namespace migra::windows
