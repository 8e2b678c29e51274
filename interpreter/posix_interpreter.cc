#include "interpreter/posix_interpreter.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/interpreter.h"
#include "migra_version.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/process_start.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/retry_after_signal.h"
#include "platform/posix/write_all.h"
#include "runtime/dos_path.h"

namespace migra::interpreter {

namespace {

// Reads one line typed at the prompt, without its LF; false at the end of
// the input with nothing read. Byte by byte, so that nothing after the line
// is taken from a shared input.
bool read_command_line(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    const ssize_t n = posix::retry_after_signal(::read, fd, &c, size_t{1});
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

}  // namespace

void start_on_working_directory_drive(posix::DriveTable& drives) {
  const Result<std::vector<Bytes>> working = posix::DriveTable::host_working_directory();
  // One that cannot be read leaves C: current with its directory unknown.
  if (!working.ok()) return;
  const std::vector<Bytes>& cwd = working.value();
  int best = -1;
  size_t best_depth = 0;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (drive == kDriveC || !drives.drive_exists(drive)) continue;
    const std::vector<Bytes> root =
        parse_dos_path(drives.host_path(drive, {})).components;  // "/srv/x" as components
    if (root.size() > cwd.size() || root.size() < best_depth || root.empty()) continue;
    if (!std::equal(root.begin(), root.end(), cwd.begin())) continue;
    best = drive;
    best_depth = root.size();
  }
  if (best < 0) return;
  drives.select_drive(best);
  // The host is in that directory already; were it refused, the drive's
  // directory stays its root, as for any drive the interpreter starts on.
  (void)drives.set_current_directory(
      best, std::vector<Bytes>(cwd.begin() + static_cast<long>(best_depth), cwd.end()));
}

int interpreter_main(int argc, char** argv, char** envp) {
  posix::prepare_process();
  // "/?" shows the usage, as the DOS commands do, before anything else; so
  // do "--help" and "-h", and "--version" the version, as on this host.
  const std::string_view first = argc >= 2 ? std::string_view(argv[1]) : std::string_view();
  if (first == "--version") {
    return posix::write_all(STDOUT_FILENO, std::string("migra-command ") + kVersion + "\n") ? 0 : 1;
  }
  if (first == "/?" || first == "--help" || first == "-h") {
    constexpr std::string_view kUsage =
        "Runs commands as a DOS command interpreter, for migra's backup.\r\n"
        "\r\n"
        "MIGRA-COMMAND [/C command]\r\n"
        "MIGRA-COMMAND /? | --help | -h | --version\r\n"
        "\r\n"
        "  /C command  Carries out the command, then stops.\r\n"
        "\r\n"
        "Without /C it prompts for commands until EXIT. The commands:\r\n"
        "  COPY source [destination]  Copies one file, byte for byte.\r\n"
        "  EXIT                       Quits the command interpreter.\r\n"
        "C: is the root directory /; MIGRA_DRIVES maps more drives, as for migra.\r\n"
        "The manual: man migra-command\r\n";
    return posix::write_all(STDOUT_FILENO, std::string_view(kUsage)) ? 0 : 1;
  }
  // A break or termination signal during a copy removes its half-made file.
  posix::add_termination_cleanup(posix::remove_pending_files);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) posix::end_on_signal_after_cleanups(sig);
  std::string message;
  // No directory of its own for COMSPEC: the interpreter starts no program,
  // and so spares the look-up of its own path.
  std::unique_ptr<posix::PosixHost> host = posix::make_host(envp, std::string(), message);
  auto write_host = [](std::string_view text) { posix::write_all(STDOUT_FILENO, text); };
  if (!host) {
    write_host(message + "\r\n");
    return 1;
  }
  // The interpreter works in code page 437, as migra does: its command words
  // and typed lines are mapped in from the host's text, and what it writes
  // out again, by the locale its environment selects. migra hands a child
  // its environment as it got it, so both read names the same way.
  const posix::HostNames& names = host->names();
  auto write_out = [&](std::string_view text) { write_host(names.to_host(text)); };
  // Its names are typed or come as its arguments: one that holds a "?"
  // stands for no environment value and names no file.
  host->drives().set_environment(nullptr);
  start_on_working_directory_drive(host->drives());
  // A copy is sent to the disk and takes its name, without waiting for the
  // disk, as a DOS copy does. The backup that migra asks for is synced by
  // migra itself before the data file beside it is replaced.
  posix::PosixCopies copies(host->posix_files());
  posix::PosixCopyNames copy_names(host->drives());
  CommandInterpreter interpreter(host->files(), host->directories(), copy_names, copies, write_out);

  std::vector<Bytes> words;
  for (int i = 1; i < argc; ++i) words.push_back(names.from_host(argv[i]));
  std::string input;
  run_program(interpreter, words, write_out, [&](Bytes& line) {
    if (!read_command_line(STDIN_FILENO, input)) return false;
    line = names.from_host(input);
    return true;
  });
  return 0;
}

}  // namespace migra::interpreter
