#include "interpreter/interpreter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/command_line.h"
#include "runtime/dos_path.h"

namespace migra::interpreter {

namespace {

std::string copied(int count) { return "        " + std::to_string(count) + " file(s) copied"; }

// Whether two names are the same file.
bool same_entry(const NamedEntry& a, const NamedEntry& b) {
  return a.exists && b.exists && a.place == b.place;
}

}  // namespace

CommandInterpreter::CommandInterpreter(FileSystem& files, Directories& directories,
                                       CopyNames& names, Copies& copies,
                                       std::function<void(std::string_view)> out)
    : files_(files),
      directories_(directories),
      names_(names),
      copies_(copies),
      out_(std::move(out)) {}

void CommandInterpreter::line(std::string_view text) const { out_(std::string(text) + "\r\n"); }

std::string CommandInterpreter::prompt() const {
  const int drive = directories_.current_drive();
  Result<Bytes> directory = directories_.current_directory(drive);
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
    const int drive = path.drive.value_or(directories_.current_drive());
    if (!path.absolute && directories_.drive_exists(drive) &&
        !directories_.current_directory(drive).ok()) {
      line("Current directory not available - " + std::string(name));
      line(copied(0));
      return;
    }
  }
  // The names are looked up in one listing of each directory, up to the
  // opening of the copy.
  ListingsHold look(directories_);
  const std::string source_name(names[0]);
  Result<NamedEntry> source = names_.resolve(source_name);
  if (!source.ok() || !source.value().exists) {
    line("File not found - " + source_name);
    line(copied(0));
    return;
  }
  // The destination: a name, a directory to copy into, or the current
  // directory when none is given.
  std::string destination_name(names[1]);
  Result<NamedEntry> destination = names_.resolve(destination_name);
  if (destination.ok() && destination.value().exists) {
    // A symbolic link named as the destination is a name that the copy
    // replaces, even one that points to a directory: the copy never goes
    // through it to another place. "." and ".." stand for directories.
    const DosPath given = parse_dos_path(destination_name);
    const bool entry_named = !given.components.empty() && given.components.back() != "." &&
                             given.components.back() != "..";
    if (names_.is_directory(destination.value(), !entry_named)) {
      destination_name += '\\';
      destination_name += source.value().name;
      destination = names_.resolve(destination_name);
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
    // Up to the commit the destination stays as it was; only a failure
    // after the copy took its name (the POSIX host's sync of the directory)
    // leaves a copy in place that may not last.
    fail(failure == DosError::kDiskFull ? "Insufficient disk space" : "File creation error");
    return;
  }
  line(copied(1));
}

void run_program(CommandInterpreter& interpreter, const std::vector<Bytes>& words,
                 const std::function<void(std::string_view)>& out,
                 const std::function<bool(Bytes&)>& next_line) {
  if (!words.empty() && fold_upper(words[0]) == "/C") {
    // The command comes as words; joined with single blanks it is the line.
    std::string command;
    for (size_t i = 1; i < words.size(); ++i) {
      if (i > 1) command += ' ';
      command += words[i];
    }
    interpreter.run(command);
    return;
  }
  Bytes input;
  for (;;) {
    out("\r\n" + interpreter.prompt());
    if (!next_line(input)) break;
    if (!interpreter.run(input)) break;
  }
}

}  // namespace migra::interpreter
