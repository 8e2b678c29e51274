// A small DOS-style command interpreter: COPY and EXIT, with the same drives
// and names as migra. It starts no shell and runs no other program. Its
// logic is the same on every host that runs it: it reaches files only
// through the run-time's host services and its own (copy_services.h). The
// POSIX program runs it over the POSIX host (posix_interpreter.*), the web
// page in the page, over the page's files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/copy_services.h"
#include "runtime/system.h"

namespace migra::interpreter {

class CommandInterpreter {
 public:
  // Files are read through `files`, their names read through `names` and
  // copied through `copies`, all over the same files; the drives and their
  // current directories are those of `directories`. Messages go to `out`,
  // each line ended by CR LF. All must outlive this object.
  CommandInterpreter(FileSystem& files, Directories& directories, CopyNames& names, Copies& copies,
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
  Directories& directories_;
  CopyNames& names_;
  Copies& copies_;
  std::function<void(std::string_view)> out_;
};

// The interpreter as its program runs it, once its own options are answered:
// with "/C" (in any case) as the first of `words`, the rest joined by single
// blanks is one command, run once; otherwise it writes the prompt (after a
// line end) and runs each line `next_line` gives, until EXIT or until it
// gives none. The words and lines are in the interpreter's bytes.
void run_program(CommandInterpreter& interpreter, const std::vector<Bytes>& words,
                 const std::function<void(std::string_view)>& out,
                 const std::function<bool(Bytes&)>& next_line);

}  // namespace migra::interpreter
