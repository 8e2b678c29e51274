#include "interpreter/interpreter.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <vector>

#include "interpreter/command_line.h"
#include "migra_version.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_environment.h"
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

std::string copied(int count) { return "        " + std::to_string(count) + " file(s) copied"; }

// Whether two resolved names are the same file on the host.
bool same_entry(const posix::ResolvedPath& a, const posix::ResolvedPath& b) {
  return a.exists && b.exists && a.host_path == b.host_path;
}

}  // namespace

CommandInterpreter::CommandInterpreter(FileSystem& files, posix::PosixCopies& copies,
                                       posix::DriveTable& drives,
                                       std::function<void(std::string_view)> out)
    : files_(files), copies_(copies), drives_(drives), out_(std::move(out)) {}

void CommandInterpreter::line(std::string_view text) const { out_(std::string(text) + "\r\n"); }

std::string CommandInterpreter::prompt() const {
  const int drive = drives_.current_drive();
  Result<Bytes> directory = drives_.current_directory(drive);
  // DOS's own prompt for a current directory that is gone.
  if (!directory.ok()) return "Current drive is no longer valid>";
  std::string out(1, static_cast<char>('A' + drive));
  out += ":\\";
  out += directory.value();
  return out + ">";
}

bool CommandInterpreter::run(std::string_view text) {
  const CommandLine command = parse_command_line(text);
  const std::string& name = command.name;
  if (name.empty()) return true;
  if (name == "EXIT") return false;
  if (name == "COPY") {
    copy(command.arguments);
    return true;
  }
  line("Bad command or file name");
  return true;
}

void CommandInterpreter::copy(std::string_view arguments) {
  std::vector<std::string_view> names;
  for (std::string_view w : words(arguments)) {
    if (w.front() != '/') names.push_back(w);  // switches such as /B change nothing here
  }
  if (names.empty()) {
    line("Required parameter missing");
    return;
  }
  if (names.size() > 2) {
    line("Too many parameters");
    return;
  }
  // A name read from a current directory that cannot be told (removed, or
  // out of reach) names no file: nothing is copied, rather than a file of
  // that name somewhere else.
  if (names.size() == 1) names.push_back(".");
  for (std::string_view name : names) {
    const DosPath path = parse_dos_path(name);
    const int drive = path.drive.value_or(drives_.current_drive());
    if (!path.absolute && drives_.drive_exists(drive) && !drives_.current_directory(drive).ok()) {
      line("Current directory not available - " + std::string(name));
      line(copied(0));
      return;
    }
  }
  // The names are looked up in one listing of each directory, up to the
  // opening of the copy.
  posix::HeldListings::Hold look(drives_.listings());
  const std::string source_name(names[0]);
  Result<posix::ResolvedPath> source = drives_.resolve(source_name);
  if (!source.ok() || !source.value().exists) {
    line("File not found - " + source_name);
    line(copied(0));
    return;
  }
  // The destination: a name, a directory to copy into, or the current
  // directory when none is given.
  std::string destination_name(names[1]);
  Result<posix::ResolvedPath> destination = drives_.resolve(destination_name);
  if (destination.ok() && destination.value().exists) {
    // A symbolic link named as the destination is a name that the copy
    // replaces, even one that points to a directory: the copy never goes
    // through it to another place. "." and ".." stand for directories.
    const DosPath given = parse_dos_path(destination_name);
    const bool entry_named = !given.components.empty() && given.components.back() != "." &&
                             given.components.back() != "..";
    const std::string& host_path = destination.value().host_path;
    struct stat st;
    if ((entry_named ? lstat(host_path.c_str(), &st) : stat(host_path.c_str(), &st)) == 0 &&
        S_ISDIR(st.st_mode)) {
      destination_name += '\\';
      destination_name += drives_.names().from_host(source.value().name());
      destination = drives_.resolve(destination_name);
    }
  }
  if (destination.ok() && same_entry(source.value(), destination.value())) {
    line("File cannot be copied onto itself");
    line(copied(0));
    return;
  }

  // Every failure says why, then that nothing was copied.
  auto fail = [this](const std::string& why) {
    line(why);
    line(copied(0));
  };
  Result<HostHandle> in = files_.open_read(source_name);
  if (!in.ok()) {
    // A directory, a device or a pipe is not a file that can be copied.
    fail(in.error() == DosError::kAccessDenied ? "Access denied - " + source_name
                                               : "File not found - " + source_name);
    return;
  }
  // The copy replaces the destination's name: a link of that name is not
  // written through.
  Result<std::unique_ptr<Replacement>> out = copies_.open_copy(destination_name, in.value());
  look.end();
  if (!out.ok()) {
    // The source was only read: its close cannot change what is told.
    (void)files_.close(in.value());
    fail("File creation error");
    return;
  }
  // A copy that is not committed is discarded as `out` goes.
  Result<uint64_t> moved = copies_.copy_rest(in.value(), out.value()->handle());
  DosError failure = moved.ok() ? DosError::kNone : moved.error();
  // The source was only read: the copy stands or falls by its commit.
  (void)files_.close(in.value());
  if (failure == DosError::kNone) failure = out.value()->commit();
  if (failure != DosError::kNone) {
    // Up to the rename the destination stays as it was; only a failed sync
    // of the directory after it leaves a copy in place that may not last.
    fail(failure == DosError::kDiskFull ? "Insufficient disk space" : "File creation error");
    return;
  }
  line(copied(1));
}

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
  CommandInterpreter interpreter(host->files(), copies, host->drives(), write_out);

  if (argc >= 2 && fold_upper(argv[1]) == "/C") {
    // The command comes as words; joined with single blanks it is the line.
    std::string command;
    for (int i = 2; i < argc; ++i) {
      if (i > 2) command += ' ';
      command += names.from_host(argv[i]);
    }
    interpreter.run(command);
    return 0;
  }
  std::string input;
  for (;;) {
    write_out("\r\n" + interpreter.prompt());
    if (!read_command_line(STDIN_FILENO, input)) break;
    if (!interpreter.run(names.from_host(input))) break;
  }
  return 0;
}

}  // namespace migra::interpreter
