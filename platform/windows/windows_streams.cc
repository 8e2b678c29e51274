/*
 * Reads standard input a byte at a time and writes output by one of two routes chosen at
 * construction: converted to wide characters for a console, or collected in `gathered_` and passed
 * unchanged to WriteFile through send(). A read flushes first, so that a question is out before
 * the program blocks for its answer.
 */
#include "platform/windows/windows_streams.h"

#include <string_view>

#include "platform/windows/text.h"

namespace migra::windows {

bool is_console_handle(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

WindowsStreams::WindowsStreams(HANDLE input, HANDLE output)
    : input_(input),
      output_(output),
      input_is_console_(is_console_handle(input)),
      output_is_console_(is_console_handle(output)),
      gathered_([this](const uint8_t* buf, size_t n) { send(buf, n); }) {}

bool WindowsStreams::read_input_byte(uint8_t& byte) {
  flush();
  if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  // At the end of a file ReadFile succeeds with a count of 0, so the result alone does not prove
  // that `byte` was filled.
  return ReadFile(input_, &byte, 1, &got, nullptr) && got == 1;
}

void WindowsStreams::write_output(const uint8_t* buf, size_t n) {
  if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE) return;
  if (output_is_console_) {
    const std::wstring text =
        wide_from_dos(std::string_view(reinterpret_cast<const char*>(buf), n));
    DWORD put = 0;
    WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    return;
  }
  gathered_.write(buf, n);
}

bool write_all(HANDLE handle, const uint8_t* data, size_t n) {
  for (size_t done = 0; done < n;) {
    DWORD put = 0;
    // WriteFile may take fewer bytes than offered, so the loop goes on after the `put` bytes
    // taken. A success with 0 bytes counts as a failure, or the loop would never end.
    if (!WriteFile(handle, data + done, static_cast<DWORD>(n - done), &put, nullptr) || put == 0) {
      return false;
    }
    done += put;
  }
  return true;
}

void WindowsStreams::send(const uint8_t* buf, size_t n) {
  write_all(output_, buf, n);  // a failed write goes unnoticed
}

}  // namespace migra::windows
