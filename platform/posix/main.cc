// The program's entry on a POSIX host: the entry program (app/start.h) on
// this host and its terminal (posix_start.h).
//
// The start goes in this order: the standard descriptors and SIGXFSZ; the
// command line; the host and its drive table; then, as on every host
// (app/host_run.h), the system checks, the program's signal handling (which
// ignores the break keys), the terminal, the memory checks and the run.
// Every end after the signal handling has been taken over puts it back; the
// line that says how the run ended goes out once the terminal is put back.
#include "app/start.h"
#include "platform/posix/posix_environment.h"
#include "platform/posix/posix_start.h"
#include "platform/posix/process_start.h"
#include "platform/posix/usage.h"

int main(int argc, char** argv, char** envp) {
  migra::posix::prepare_process();
  // Where the host does not tell the executable's path, its name as started
  // finds the bundled interpreter beside it.
  migra::posix::note_program_name(argc > 0 ? argv[0] : nullptr);
  migra::posix::PosixStart host(envp);
  return migra::app::start(host, migra::posix::argument_words(argc, argv));
}
