// A small DOS-style command interpreter: COPY and EXIT, with the same drives
// and names as migra. It starts no shell and runs no other program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/drives.h"
#include "platform/posix/posix_copy.h"
#include "runtime/system.h"

namespace migra::interpreter {

class CommandInterpreter {
 public:
  // Files are read through `files` and copied through `copies`, a copy
  // service over the same file system. Messages go to `out`, each line ended
  // by CR LF.
  CommandInterpreter(FileSystem& files, posix::PosixCopies& copies, posix::DriveTable& drives,
                     std::function<void(std::string_view)> out);

  // Runs one command line. False when the command was EXIT.
  bool run(std::string_view line);
  // The prompt: the current drive and directory, then ">", as "C:\WORK>";
  // "Current drive is no longer valid>" while the directory is unknown.
  std::string prompt() const;

 private:
  void copy(std::string_view arguments);
  void line(std::string_view text) const;

  FileSystem& files_;
  posix::PosixCopies& copies_;
  posix::DriveTable& drives_;
  std::function<void(std::string_view)> out_;
};

// Makes current the mapped drive whose root holds the host's working
// directory (the deepest such root), with that directory as its current one,
// so that a child started in a drive's directory starts on that drive.
void start_on_working_directory_drive(posix::DriveTable& drives);

// The interpreter's entry: "/C command" runs one command; no arguments runs
// commands read from standard input until EXIT.
int interpreter_main(int argc, char** argv, char** envp);

}  // namespace migra::interpreter
