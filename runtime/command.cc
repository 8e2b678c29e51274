/*
 * Builds the command tail, looks up the interpreter in the environment and runs it while the
 * console is handed over. The tail comes first, so a command that is too long raises its error
 * before the console steps aside.
 */
#include "runtime/command.h"

#include "runtime/errors.h"

namespace migra {

namespace {

constexpr char kComspec[] = "COMSPEC";
constexpr char kDefaultInterpreter[] = "\\COMMAND.COM";

// The characters of the tail between its count and its CR.
Bytes tail_text(const Bytes& tail) {
  return tail.substr(1, static_cast<size_t>(static_cast<uint8_t>(tail[0])));
}

}  // namespace

Bytes command_tail(const Text& command) {
  if (command.size() > kLongestCommand) raise_error(err::kIllegalFunctionCall);
  Bytes tail;
  if (command.empty()) {
    tail += '\0';
  } else {
    // The count takes in the three characters of "/C " but not the CR: "DIR" gives 6, the longest
    // command 127.
    tail += static_cast<char>(command.size() + 3);
    tail += "/C ";
    tail += command.bytes();
  }
  tail += '\r';
  return tail;
}

Bytes interpreter_path(const std::vector<Bytes>& environment) {
  return environment_value(environment, kComspec).value_or(kDefaultInterpreter);
}

int interpreter_start_error(Runtime& rt) {
  const DosError error =
      rt.host.programs.start_error(interpreter_path(rt.host.environment.entries()));
  return error == DosError::kNone ? 0 : error_number(error, HostCall::kStartProgram);
}

void run_command(Runtime& rt, const Text& command) {
  const Bytes tail = command_tail(command);
  const std::vector<Bytes>& environment = rt.host.environment.entries();
  const Bytes path = interpreter_path(environment);

  rt.console.step_aside();
  const DosError started = rt.host.programs.run_and_wait(path, tail_text(tail), environment);
  // Taken back before the error is raised, so a failed start also leaves the program its screen
  // and keyboard.
  rt.console.take_back();

  if (started != DosError::kNone) raise_error(error_number(started, HostCall::kStartProgram));
}

}  // namespace migra
