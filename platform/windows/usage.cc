/*
 * Converts between the entry program's UTF-8 and Windows text: arguments on the way in, answers on
 * the way out.
 */
#include "platform/windows/usage.h"

#include "platform/windows/text.h"
#include "platform/windows/windows_streams.h"

namespace migra::windows {

std::vector<std::string> argument_words(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(utf8_from_wide(argv[i]));
  return words;
}

bool write_text(HANDLE handle, const std::string& text) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  std::wstring wide;
  for (wchar_t c : wide_from_utf8(text)) {
    // Input must hold bare "\n": "a\n" becomes "a\r\n", but "a\r\n" would become "a\r\r\n".
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  if (is_console_handle(handle)) {
    DWORD put = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr) &&
           put == wide.size();
  }
  // A character the code page lacks goes out as "?" and does not make the result false.
  const std::string bytes = dos_from_wide(wide);
  return write_all(handle, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace migra::windows
