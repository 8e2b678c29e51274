#include "platform/posix/posix_programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/retry_after_signal.h"
#include "platform/posix/system_errors.h"

namespace migra::posix {

namespace {

bool holds_nul(const Bytes& b) { return b.find('\0') != Bytes::npos; }

}  // namespace

std::vector<Bytes> tail_words(const Bytes& tail) {
  std::vector<Bytes> words;
  for (std::string_view word : split_words(tail, " ")) words.emplace_back(word);
  return words;
}

Result<std::string> PosixPrograms::startable(const Bytes& path) const {
  Result<ResolvedPath> resolved = drives_.resolve(path);
  if (!resolved.ok()) return resolved.error();
  if (!resolved.value().exists) return DosError::kFileNotFound;
  const std::string& program = resolved.value().host_path;
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    return dos_error_from_errno(errno, SystemCallKind::kOpen, "stat", program);
  }
  if (!S_ISREG(st.st_mode)) return DosError::kAccessDenied;
  return program;
}

DosError PosixPrograms::start_error(const Bytes& path) {
  const Result<std::string> program = startable(path);
  return program.ok() ? DosError::kNone : program.error();
}

DosError PosixPrograms::run_and_wait(const Bytes& path, const Bytes& tail,
                                     const std::vector<Bytes>& environment) {
  const Result<std::string> startable_program = startable(path);
  if (!startable_program.ok()) return startable_program.error();
  const std::string& program = startable_program.value();

  std::vector<std::string> arguments;
  for (const Bytes& word : tail_words(tail)) arguments.push_back(drives_.names().to_host(word));
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) {
    if (holds_nul(a)) return DosError::kInvalidFunction;
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  const std::vector<std::string> block = environment_.host_entries(environment);
  std::vector<char*> envp;
  for (const std::string& e : block) {
    if (!holds_nul(e)) envp.push_back(const_cast<char*>(e.c_str()));
  }
  envp.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The child gets a descriptor of every lock this process holds: an flock
  // belongs to the open file description, which stays locked while any
  // process has it open. A run that is killed while its interpreter copies
  // thus leaves the data directory locked until the interpreter is done too,
  // and a second run cannot convert meanwhile and then have the orphan write
  // the converted data over the backup. This works for any interpreter and
  // lets the copy finish whole; ending the child with its parent
  // (PR_SET_PDEATHSIG) would take a program of its own, and cut the copy.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Duplicated onto its own number, the descriptor is kept open across exec
  // (its close-on-exec flag cleared).
  for (int fd : held_locks_) posix_spawn_file_actions_adddup2(&actions, fd, fd);

  pid_t pid;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    if (spawned == ENOMEM || spawned == EAGAIN) return DosError::kNotEnoughMemory;
    return dos_error_from_errno(spawned, SystemCallKind::kOpen, "posix_spawn", program);
  }
  int status;
  retry_after_signal(::waitpid, pid, &status, 0);
  return DosError::kNone;
}

}  // namespace migra::posix
