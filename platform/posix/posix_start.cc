/*
 * Joins the entry program to the POSIX host: each request is answered from the process itself or
 * handed on to the host, signal, terminal and write code. The object's own state is the
 * environment pointer and one directory descriptor. Environment entries are read afresh from the
 * pointer each time, so a value given to make_run reaches the host it builds but not a later
 * kivota(). keep_starting_directory has to run before the working directory changes, or
 * back_to_starting_directory has nothing to return to.
 */
#include "platform/posix/posix_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/pending_files.h"
#include "platform/posix/posix_environment.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/program_signals.h"
#include "platform/posix/terminal/console_devices.h"
#include "platform/posix/terminal/terminal_session.h"
#include "platform/posix/write_all.h"

namespace migra::posix {

namespace {

int descriptor_of(app::AnswerStream stream) {
  return stream == app::AnswerStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
}

}  // namespace

app::PathKind PosixStart::path_kind(const std::string& path) {
  // stat follows links, so a link to a directory counts as a directory. A dangling link is
  // missing, as is a path that cannot be searched.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return app::PathKind::kMissing;
  if (S_ISDIR(st.st_mode)) return app::PathKind::kDirectory;
  if (S_ISREG(st.st_mode)) return app::PathKind::kFile;
  return app::PathKind::kOther;
}

std::string PosixStart::kivota() {
  // Unset and empty look the same to the caller.
  return environment_value(environment_entries(envp_), "KIVOTA").value_or(std::string());
}

// Names match in their case, as POSIX compares them; KIVOTA's entry comes
// first.
std::unique_ptr<app::HostRun> PosixStart::make_run(const std::string* kivota,
                                                   std::string& message) {
  std::vector<Bytes> entries = environment_entries(envp_);
  if (kivota != nullptr) {
    // The "=" in the prefix spares names that merely begin alike, such as KIVOTA2.
    std::erase_if(entries, [](const Bytes& entry) { return entry.starts_with("KIVOTA="); });
    entries.insert(entries.begin(), "KIVOTA=" + *kivota);
  }
  std::unique_ptr<PosixHost> host = make_host(std::move(entries), executable_directory(), message);
  if (!host) return nullptr;
  return std::make_unique<app::HostRunOver<PosixHost>>(std::move(host));
}

app::HostCleanups PosixStart::cleanups() {
  return {remove_pending_files, terminal::restore_terminal_signal_safe};
}

// SIGTERM and SIGHUP end the program through the termination cleanups; the
// break keys are ignored.
std::unique_ptr<SystemSettings> PosixStart::system_settings() {
  return std::make_unique<ProgramSignals>();
}

app::HostConsole PosixStart::console() {
  return {terminal::open_console_devices, terminal::tell_too_small};
}

std::string PosixStart::current_directory() {
  std::string cwd(4096, '\0');
  // A path that does not fit in 4096 bytes, or a removed directory, gives ".".
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return ".";
  cwd.resize(cwd.find('\0'));
  return cwd;
}

void PosixStart::keep_starting_directory() {
  start_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Without a kept descriptor this succeeds and changes nothing.
bool PosixStart::back_to_starting_directory() { return start_ < 0 || ::fchdir(start_) == 0; }

bool PosixStart::write(app::AnswerStream stream, const std::string& text) {
  return write_all(descriptor_of(stream), text);
}

std::string PosixStart::closing_text(app::AnswerStream stream, const std::string& line) {
  return terminal::lines_for_terminal(descriptor_of(stream), line);
}

}  // namespace migra::posix
