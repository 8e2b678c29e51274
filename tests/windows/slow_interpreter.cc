// A stand-in for the command interpreter in the test of a killed run: it
// notes that it has started (the file "started" in its working directory),
// waits until a file "go" is there (at most a minute), then copies KIVOTA.DAT
// to KIVOTA.OLD and notes "done". Its command line is not read.
#include <windows.h>

namespace {

bool touch(const wchar_t* name) {
  HANDLE h =
      CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

int main() {
  if (!touch(L"started")) return 1;
  for (int i = 0; i < 3000 && GetFileAttributesW(L"go") == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
  if (!CopyFileW(L"KIVOTA.DAT", L"KIVOTA.OLD", FALSE)) return 1;
  return touch(L"done") ? 0 : 1;
}
