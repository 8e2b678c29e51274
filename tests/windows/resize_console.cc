// Resizes the console a program runs on, as the Windows console does when
// its window is resized (Wine's console keeps its size whatever its
// terminal's): starts the command line on this console, and while it runs,
// each time a file named RESIZE-FILE holds "COLUMNS ROWS" gives the buffer
// and the window that size, then renames the file to RESIZE-FILE.done. Ends
// with the program's exit status (125 when it cannot be started).
//   resize_console.exe RESIZE-FILE COMMAND-LINE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The size asked for in the file, if it holds one.
bool read_request(const std::wstring& name, int& columns, int& rows) {
  FILE* file = _wfopen(name.c_str(), L"r");
  if (!file) return false;
  const bool read = std::fscanf(file, "%d %d", &columns, &rows) == 2;
  std::fclose(file);
  return read && columns > 0 && rows > 0;
}

// The buffer and the window of COLUMNS by ROWS at the buffer's top left. The
// window never passes the buffer: a buffer that grows first, one that
// shrinks after the window.
void resize(int columns, int rows) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  const COORD size{static_cast<SHORT>(columns), static_cast<SHORT>(rows)};
  const SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(out, &info);
  const SMALL_RECT narrower{0, 0, static_cast<SHORT>(std::min<int>(columns, info.dwSize.X) - 1),
                            static_cast<SHORT>(std::min<int>(rows, info.dwSize.Y) - 1)};
  SetConsoleWindowInfo(out, TRUE, &narrower);
  if (!SetConsoleScreenBufferSize(out, size)) std::fprintf(stderr, "resize: buffer not resized\n");
  if (!SetConsoleWindowInfo(out, TRUE, &window)) std::fprintf(stderr, "resize: window not set\n");
  CloseHandle(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 125;
  const std::wstring request = argv[1];
  std::wstring command = argv[2];
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 125;
  }
  CloseHandle(process.hThread);
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    int columns = 0;
    int rows = 0;
    if (!read_request(request, columns, rows)) continue;
    resize(columns, rows);
    MoveFileExW(request.c_str(), (request + L".done").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  DWORD status = 125;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
