#include "platform/web/web_host.h"

#include <memory>
#include <string>

#include "interpreter/command_line.h"
#include "runtime/dos_path.h"

namespace migra::web {

namespace {

std::string copied(int count) { return "        " + std::to_string(count) + " file(s) copied"; }

}  // namespace

DosError WebPrograms::start_error(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  // The one program on the drive is the interpreter.
  if (resolved.key != volume_.resolve(Bytes(kInterpreter)).key) return DosError::kFileNotFound;
  return DosError::kNone;
}

DosError WebPrograms::run_and_wait(const Bytes& path, const Bytes& tail,
                                   const std::vector<Bytes>& /*environment*/) {
  if (const DosError error = start_error(path); error != DosError::kNone) return error;
  // "/C command" runs the command; with no command the interpreter would
  // read its commands from a standard input that has none, and ends.
  std::string_view rest(tail);
  while (!rest.empty() && interpreter::is_blank(rest.front())) rest.remove_prefix(1);
  if (rest.size() < 2 || rest[0] != '/' || (rest[1] != 'C' && rest[1] != 'c')) {
    return DosError::kNone;
  }
  rest.remove_prefix(2);
  const interpreter::CommandLine command = interpreter::parse_command_line(rest);
  if (command.name.empty() || command.name == "EXIT") return DosError::kNone;
  if (command.name == "COPY") {
    copy(command.arguments);
  } else {
    line("Bad command or file name");
  }
  return DosError::kNone;
}

void WebPrograms::line(std::string_view text) {
  const std::string out = std::string(text) + "\r\n";
  output_.write_output(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// The interpreter's COPY of one file, with its messages: the copy takes the
// destination's place whole, or nothing changes.
void WebPrograms::copy(std::string_view arguments) {
  std::vector<std::string_view> names;
  for (std::string_view w : interpreter::words(arguments)) {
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
  if (names.size() == 1) names.push_back(".");
  auto fail = [this](const std::string& why) {
    line(why);
    line(copied(0));
  };
  const std::string source_name(names[0]);
  const MemoryVolume::Resolved source = volume_.resolve(source_name);
  MemoryVolume::Entry* from = volume_.find(source);
  if (from == nullptr && !source.at_root) {
    fail("File not found - " + source_name);
    return;
  }
  if (source.at_root || from->directory) {
    fail("Access denied - " + source_name);
    return;
  }
  // A folder named as the destination gets a file of the source's name.
  MemoryVolume::Resolved destination = volume_.resolve(Bytes(names[1]));
  const MemoryVolume::Entry* to = volume_.find(destination);
  if (destination.valid && (destination.at_root || (to != nullptr && to->directory))) {
    destination = volume_.resolve(Bytes(names[1]) + "\\" + from->name);
    to = volume_.find(destination);
  }
  if (to != nullptr && destination.key == source.key) {
    fail("File cannot be copied onto itself");
    return;
  }
  if (!destination.valid || destination.at_root || (to != nullptr && to->directory)) {
    fail("File creation error");
    return;
  }
  if (volume_.place_file(destination, std::make_shared<Bytes>(*from->data)) != DosError::kNone) {
    fail("File creation error");
    return;
  }
  line(copied(1));
}

}  // namespace migra::web
