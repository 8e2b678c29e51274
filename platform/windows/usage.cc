#include "platform/windows/usage.h"

#include "platform/windows/text.h"
#include "platform/windows/windows_streams.h"

namespace migra::windows {

namespace {

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::vector<std::string> argument_words(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(utf8_from_wide(argv[i]));
  return words;
}

bool write_text(HANDLE handle, const std::string& text) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  std::wstring wide;
  for (wchar_t c : wide_from_utf8(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  if (is_console_handle(handle)) {
    DWORD put = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr) &&
           put == wide.size();
  }
  const std::string bytes = dos_from_wide(wide);
  for (size_t done = 0; done < bytes.size();) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put,
                   nullptr) ||
        put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

std::optional<int> answer_command_line(const common::CommandLine& line) {
  return common::answer_command_line(
      line, common::Conventions::kWindows,
      [](common::AnswerStream stream, const std::string& text) {
        return write_text(GetStdHandle(stream == common::AnswerStream::kOutput ? STD_OUTPUT_HANDLE
                                                                               : STD_ERROR_HANDLE),
                          text);
      });
}

}  // namespace migra::windows
