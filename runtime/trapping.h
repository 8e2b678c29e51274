// Error trapping for procedures written as numbered statements: a procedure
// installs a handler, the handler reads the error number and resumes the
// procedure at the statement after the one that failed.
//
// A procedure is a sequence of statements in text order, each with the offset
// of the point where it starts; that point is also the address its failures
// are reported at. A conditional is several statements: its test, each
// statement of each branch, the passage from one branch past the others, and
// its end, which does no work and starts where the next statement starts. A
// statement tells where execution goes next. The handler's statements follow
// the body in the same sequence, so the body ends with a return statement.
//
// Each call of a procedure is an activation. A raised error (a RuntimeError
// thrown by a run-time operation) is offered to the activations from the
// innermost outward; the first one that has a handler and is not already
// handling an error takes it, and the activations inside it are abandoned.
// The main program is the outermost activation and has no handler, so an
// error that none takes reaches run_program and the fatal report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/runtime.h"

namespace migra {

// Where execution goes after a statement.
class Flow {
 public:
  enum class Kind { kNext, kGoTo, kReturn };

  // The next statement in text order.
  static Flow next() { return Flow(Kind::kNext, 0); }
  // The statement at `index` (from 0) in the procedure's sequence.
  static Flow go_to(size_t index) { return Flow(Kind::kGoTo, index); }
  // Out of the procedure, back to its caller.
  static Flow leave() { return Flow(Kind::kReturn, 0); }

  Kind kind() const { return kind_; }
  size_t target() const { return target_; }

 private:
  Flow(Kind kind, size_t target) : kind_(kind), target_(target) {}

  Kind kind_;
  size_t target_;
};

// One statement: the offset of its starting point within the procedure's
// segment, and its work. The work returns the Flow to follow, or nothing to
// go on with the next statement.
struct ProcedureStatement {
  template <class Work>
  ProcedureStatement(uint16_t offset_in, Work work) : offset(offset_in) {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      run = [w = std::move(work)]() mutable {
        w();
        return Flow::next();
      };
    } else {
      run = std::move(work);
    }
  }

  uint16_t offset;
  std::function<Flow()> run;
};

// The code of a procedure: its segment, its statements (the body, then the
// handler's statements), and the offset of the point after the last one,
// where execution that runs off the end of the sequence arrives.
struct ProcedureCode {
  uint16_t segment = 0;
  std::vector<ProcedureStatement> statements;
  uint16_t end_offset = 0;
};

// The most activations that can be nested; one more is error "Out of stack
// space".
inline constexpr int kMaxActivations = 256;

class Activation;
void run_procedure(ErrorState& errors, const ProcedureCode& code);
void install_error_handler(ErrorState& errors, size_t handler_entry);
[[noreturn]] void resume_at_next_statement(ErrorState& errors);

// The state of one call of a procedure, kept by run_procedure.
class Activation {
 public:
  explicit Activation(ErrorState& errors);
  ~Activation();
  Activation(const Activation&) = delete;
  Activation& operator=(const Activation&) = delete;

 private:
  friend void run_procedure(ErrorState& errors, const ProcedureCode& code);
  friend void install_error_handler(ErrorState& errors, size_t handler_entry);
  friend void resume_at_next_statement(ErrorState& errors);

  ErrorState& errors_;
  Activation* caller_;
  std::optional<size_t> handler_;  // the handler's first statement
  bool handling_ = false;
  size_t resume_at_ = 0;  // while handling: the statement after the failing one
};

// Runs one activation of the procedure from its first statement until it
// returns. Its locals are whatever the statements capture; they are the
// caller's to create before and release after. The address of the statement
// that called it is put back when it returns.
void run_procedure(ErrorState& errors, const ProcedureCode& code);

// Installs the handler that starts at statement `handler_entry` for the
// running activation, replacing any it had, and sets the current error number
// to 0. The handler covers the rest of the activation. Called by a statement
// of a procedure that does nothing else; outside every procedure it is a
// fault of the program (std::logic_error).
void install_error_handler(ErrorState& errors, size_t handler_entry);

// The current error number: inside a handler the number of the error that
// started it, 0 when no error is being handled.
int current_error_number(const ErrorState& errors);

// Called by a running handler: sets the current error number to 0, makes the
// activation idle again (its handler stays installed) and goes on at the
// first statement after the one that failed. Never returns. Error 20 "RESUME
// without error" when the running activation is not handling an error.
[[noreturn]] void resume_at_next_statement(ErrorState& errors);

// The same over the run's error state.
inline void run_procedure(Runtime& rt, const ProcedureCode& code) {
  run_procedure(rt.errors, code);
}
inline void install_error_handler(Runtime& rt, size_t handler_entry) {
  install_error_handler(rt.errors, handler_entry);
}
inline int current_error_number(const Runtime& rt) { return current_error_number(rt.errors); }
[[noreturn]] inline void resume_at_next_statement(Runtime& rt) {
  resume_at_next_statement(rt.errors);
}

}  // namespace migra
