// The least a whole run of its shape must do: two programs, built and linked
// as migra is, the second started by the first as the backup's interpreter
// is. The second (migra_floor_backup, beside this program) reads KIVOTA.DAT,
// writes and syncs the backup (kivota.OLD) and ends; then this one reads the
// data file, writes and syncs a file of the converted size, renames it over
// KIVOTA.DAT and syncs the directory. The benchmarks measure the real run
// against it as against the one-process floor (migra_floor).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "bench/floor_files.h"

extern char** environ;

int main(int, char** argv) {
  std::string program = argv[0];
  program.erase(program.rfind('/') + 1);
  program += "migra_floor_backup";
  char* const args[] = {program.data(), nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args, environ) != 0) return 1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return 1;
  }
  std::string old_bytes;
  if (!migra::bench::read_all("KIVOTA.DAT", old_bytes)) return 1;
  return migra::bench::replace_converted(old_bytes) ? 0 : 1;
}
