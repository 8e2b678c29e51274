#include "runtime/command.h"

#include "runtime/errors.h"

namespace migra {

namespace {

constexpr char kComspec[] = "COMSPEC=";
constexpr char kDefaultInterpreter[] = "\\COMMAND.COM";

// The words of the tail after its count, split at blanks, as a POSIX host
// passes them: "/C", then the words of the command.
std::vector<Bytes> tail_words(const Bytes& tail) {
  std::vector<Bytes> words;
  const std::string_view text(tail.data() + 1, static_cast<size_t>(static_cast<uint8_t>(tail[0])));
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

Bytes command_tail(const Text& command) {
  if (command.size() > kLongestCommand) raise_error(err::kIllegalFunctionCall);
  Bytes tail;
  if (command.empty()) {
    tail += '\0';
  } else {
    tail += static_cast<char>(command.size() + 3);
    tail += "/C ";
    tail += command.bytes();
  }
  tail += '\r';
  return tail;
}

Bytes interpreter_path(const std::vector<Bytes>& environment) {
  constexpr size_t kPrefix = sizeof kComspec - 1;
  for (const Bytes& entry : environment) {
    if (entry.compare(0, kPrefix, kComspec) == 0) return entry.substr(kPrefix);
  }
  return kDefaultInterpreter;
}

void run_command(Runtime& rt, const Text& command) {
  const Bytes tail = command_tail(command);
  const std::vector<Bytes>& environment = rt.host.environment.entries();
  const Bytes path = interpreter_path(environment);

  rt.console.step_aside();
  const DosError started = rt.host.programs.run_and_wait(path, tail_words(tail), environment);
  rt.console.take_back();

  if (started != DosError::kNone) raise_error(error_number(started, HostCall::kStartProgram));
}

}  // namespace migra
