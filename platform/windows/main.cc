// The program's entry on Windows: the entry program (app/start.h) on the
// Windows host and its console (windows_start.h).
//
// The command line is answered first (help, version, an unknown option).
// The start then goes in this order: the host; then, as on every host
// (app/host_run.h), the system checks, the console control handler (which
// keeps the break keys from ending the program), the console, the memory
// checks and the run.
// Every end puts the console and the control handling back; in a console
// window of its own the last screen then stays until a key is pressed, with
// the line that says how the run ended below it; then that line goes to
// standard error; the exit status goes to the system through ExitProcess.
#include <windows.h>

#include "app/start.h"
#include "platform/windows/usage.h"
#include "platform/windows/windows_start.h"

int wmain(int argc, wchar_t** argv) {
  migra::windows::WindowsStart host;
  ExitProcess(
      static_cast<UINT>(migra::app::start(host, migra::windows::argument_words(argc, argv))));
}
