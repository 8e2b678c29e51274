#include "app/start.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "conversion/check.h"
#include "conversion/restore.h"
#include "conversion/run.h"

namespace migra::app {

namespace {

// How one start of the program in one data directory ended.
struct Ended {
  int status = 0;
  bool ended_in_key_wait = false;
};

// One start of the program in one data directory (`directory` as settled
// from the command line, or none): the host over the process's environment
// with KIVOTA naming that directory, as a directory argument is read exactly
// as KIVOTA would be, then the run on the console, or without it for a look
// or a restore. What the closing line says comes back in `closing`.
Ended run_in(HostStart& host, const RunOptions& options, const std::string* directory,
             Closing& closing) {
  closing.mode = options.mode;
  closing.named = directory != nullptr ? *directory : host.kivota();
  const std::string kivota = directory != nullptr ? kivota_for(*directory) : std::string();
  std::string message;
  std::unique_ptr<HostRun> run = host.make_run(directory != nullptr ? &kivota : nullptr, message);
  if (!run) {
    // Nothing more can be said where this line cannot be written.
    host.write(AnswerStream::kError, "migra: " + message + "\n");
    return {255, false};
  }
  // At a termination the run's half-written new files are removed (the data
  // file stays whole) and the console is put back.
  const std::unique_ptr<SystemSettings> settings = host.system_settings();
  const HostCleanups cleanups = host.cleanups();
  RunEnd end;
  switch (options.mode) {
    case RunMode::kConvert:
      end = run_on_host(run->services(), {cleanups.remove_new_files, cleanups.restore_console},
                        *settings, host.console(), options, run_conversion);
      break;
    case RunMode::kCheck:
      end = run_without_console(run->services(), {}, *settings, options, run_check);
      break;
    case RunMode::kRestore:
      end = run_without_console(run->services(), {cleanups.remove_new_files}, *settings, options,
                                run_restore);
      break;
  }
  closing.status = end.status;
  closing.outcome = end.outcome;
  closing.named_directory = end.named_directory;
  closing.current = host.current_directory();
  return {end.status, end.ended_in_key_wait};
}

// Writes the closing line where it goes; false when it could not be written
// where it is the answer.
bool close_run(HostStart& host, const Closing& closing, bool quiet) {
  return write_closing_line(closing, quiet, [&](AnswerStream stream, const std::string& text) {
    return host.write(stream, host.closing_text(stream, text));
  });
}

}  // namespace

int start(HostStart& host, std::span<const std::string> words) {
  // Help, version, an unknown option and a word that names no data
  // directory are answered before anything else happens.
  const Conventions conventions = host.conventions();
  CommandLine line = read_command_line(words, conventions);
  settle_directories(line, conventions,
                     [&](const std::string& path) { return host.path_kind(path); });
  if (std::optional<int> status = answer_command_line(
          line, conventions,
          [&](AnswerStream stream, const std::string& text) { return host.write(stream, text); })) {
    host.hold_last_screen({}, false);
    return *status;
  }

  RunOptions options = line.options;
  const std::vector<std::string>& directories = line.directories;
  options.directory_given = !directories.empty();
  options.conventions = conventions;
  if (options.mode != RunMode::kCheck || directories.size() <= 1) {
    const std::string* directory = directories.empty() ? nullptr : &directories.front();
    Closing closing;
    const Ended ended = run_in(host, options, directory, closing);
    if (options.mode == RunMode::kConvert) {
      host.hold_last_screen(said_closing_line(closing, line.quiet), ended.ended_in_key_wait);
    }
    // Said once the console is put back and a held window let go (where it
    // has been shown already).
    return close_run(host, closing, line.quiet) ? ended.status : 255;
  }

  // A look at several directories: each as if it were the only one, from
  // the current directory the program started in; the worst status.
  host.keep_starting_directory();
  int worst = 0;
  for (const std::string& directory : directories) {
    Closing closing;
    const Ended ended = run_in(host, options, &directory, closing);
    if (!close_run(host, closing, line.quiet)) return 255;
    worst = std::max(worst, ended.status);
    if (!host.back_to_starting_directory()) return 255;
  }
  return worst;
}

}  // namespace migra::app
