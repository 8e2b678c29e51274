// The program's entry on a POSIX host: wires the host and the terminal to the
// run-time and runs the conversion (or a look, or a restore), then says on
// standard error how it ended.
//
// The start goes in this order: the standard descriptors and SIGXFSZ; the
// command line; the host and its drive table; then, as on every host
// (platform/common/host_run.h), the system checks, the program's signal
// handling (which ignores the break keys), the terminal, the memory checks
// and the run.
// Every end after the signal handling has been taken over puts it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/check.h"
#include "conversion/restore.h"
#include "conversion/run.h"
#include "platform/common/command_line.h"
#include "platform/common/host_run.h"
#include "platform/posix/pending_files.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/process_start.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/terminal/console_devices.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/usage.h"
#include "platform/posix/write_all.h"
#include "runtime/startup.h"
#include "runtime/termination.h"

namespace {

using migra::common::PathKind;

PathKind path_kind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

// The process environment, with KIVOTA naming `directory` when one is
// given: a directory argument is read exactly as KIVOTA would be, its name
// as the host gave it included.
std::vector<migra::Bytes> environment_for(char** envp, const std::string* directory) {
  std::vector<migra::Bytes> entries = migra::posix::environment_entries(envp);
  if (directory == nullptr) return entries;
  std::erase_if(entries, [](const migra::Bytes& entry) { return entry.starts_with("KIVOTA="); });
  entries.insert(entries.begin(), "KIVOTA=" + migra::common::kivota_for(*directory));
  return entries;
}

std::string current_directory() {
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  cwd.resize(cwd.find('\0'));
  return cwd;
}

// One start of the program in one data directory (`directory` as named on
// the command line, or none): the host over `environment`, then the run on
// the terminal, or without it for a look or a restore. What the closing line
// says comes back in `closing`.
int run_in(std::vector<migra::Bytes> environment, const migra::RunOptions& options,
           const std::string* directory, migra::common::Closing& closing) {
  closing.mode = options.mode;
  if (directory != nullptr) {
    closing.named = *directory;
  } else if (std::optional<migra::Bytes> value = migra::environment_value(environment, "KIVOTA")) {
    closing.named = *value;
  }
  std::string message;
  std::unique_ptr<migra::posix::PosixHost> host = migra::posix::make_host(
      std::move(environment), migra::posix::executable_directory(), message);
  if (!host) {
    // Nothing more can be said where this line cannot be written.
    migra::posix::write_all(STDERR_FILENO, "migra: " + message + "\n");
    return 255;
  }
  // On SIGTERM or SIGHUP a half-written replacement is removed (the data
  // file stays whole) and the terminal is put back.
  migra::posix::ProgramSignals signals;
  migra::common::RunEnd end;
  switch (options.mode) {
    case migra::RunMode::kConvert:
      end = migra::common::run_on_host(
          migra::common::services_of(*host),
          {migra::posix::remove_pending_files, migra::terminal::restore_terminal_signal_safe},
          signals, {migra::terminal::open_console_devices, migra::terminal::tell_too_small},
          options, migra::run_conversion);
      break;
    case migra::RunMode::kCheck:
      end = migra::common::run_without_console(migra::common::services_of(*host), {}, signals,
                                               options, migra::run_check);
      break;
    case migra::RunMode::kRestore:
      end = migra::common::run_without_console(migra::common::services_of(*host),
                                               {migra::posix::remove_pending_files}, signals,
                                               options, migra::run_restore);
      break;
  }
  closing.status = end.status;
  closing.outcome = end.outcome;
  closing.named_directory = end.named_directory;
  closing.current = current_directory();
  return end.status;
}

// Writes the closing line where it goes, broken at blanks on a terminal;
// false when it could not be written where it is the answer.
bool close_run(const migra::common::Closing& closing, bool quiet) {
  return migra::common::write_closing_line(
      closing, quiet, [](migra::common::AnswerStream stream, const std::string& text) {
        const int fd =
            stream == migra::common::AnswerStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
        return migra::posix::write_all(fd, migra::terminal::lines_for_terminal(fd, text));
      });
}

}  // namespace

int main(int argc, char** argv, char** envp) {
  migra::posix::prepare_process();
  // Help, version, an unknown option and a word that names no data
  // directory are answered before anything else happens.
  migra::common::CommandLine command_line = migra::common::read_command_line(
      migra::posix::argument_words(argc, argv), migra::common::Conventions::kPosix);
  migra::common::settle_directories(command_line, migra::common::Conventions::kPosix, path_kind);
  if (std::optional<int> status = migra::posix::answer_command_line(command_line)) return *status;
  // Where the host does not tell the executable's path, its name as started
  // finds the bundled interpreter beside it.
  migra::posix::note_program_name(argc > 0 ? argv[0] : nullptr);

  migra::RunOptions options = command_line.options;
  const std::vector<std::string>& directories = command_line.directories;
  options.directory_given = !directories.empty();
  if (options.mode != migra::RunMode::kCheck || directories.size() <= 1) {
    const std::string* directory = directories.empty() ? nullptr : &directories.front();
    migra::common::Closing closing;
    const int status = run_in(environment_for(envp, directory), options, directory, closing);
    // Said once the terminal is put back.
    return close_run(closing, command_line.quiet) ? status : 255;
  }

  // A look at several directories: each as if it were the only one, from
  // the working directory the program started in; the worst status.
  const int start = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int worst = 0;
  for (const std::string& directory : directories) {
    migra::common::Closing closing;
    const int status = run_in(environment_for(envp, &directory), options, &directory, closing);
    if (!close_run(closing, command_line.quiet)) return 255;
    worst = std::max(worst, status);
    if (start >= 0 && ::fchdir(start) != 0) return 255;
  }
  return worst;
}
