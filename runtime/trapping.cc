#include "runtime/trapping.h"

#include <stdexcept>

namespace migra {

namespace {

// Thrown by resume_at_next_statement and caught by the runner of the
// innermost activation, the one whose handler resumes.
struct Resume {};

}  // namespace

Activation::Activation(ErrorState& errors) : errors_(errors), caller_(errors.innermost) {
  errors_.innermost = this;
  ++errors_.depth;
}

Activation::~Activation() {
  errors_.innermost = caller_;
  --errors_.depth;
}

void run_procedure(ErrorState& errors, const ProcedureCode& code) {
  if (errors.depth >= kMaxActivations) raise_error(err::kOutOfStackSpace);
  const CodeAddress caller_location = errors.location;
  Activation self(errors);
  const size_t count = code.statements.size();
  size_t pc = 0;
  bool returning = false;
  while (!returning && pc < count) {
    const ProcedureStatement& statement = code.statements[pc];
    errors.location = CodeAddress{code.segment, statement.offset};
    try {
      const Flow flow = statement.run();
      switch (flow.kind()) {
        case Flow::Kind::kNext:
          ++pc;
          break;
        case Flow::Kind::kGoTo:
          pc = flow.target();
          break;
        case Flow::Kind::kReturn:
          returning = true;
          break;
      }
    } catch (const Resume&) {
      pc = self.resume_at_;
    } catch (const RuntimeError& e) {
      errors.current_error = e.number();
      // Internal failures are never taken, and a handler is never entered
      // again by an error raised while it runs: the search goes outward.
      if (!is_ordinary_error(e.number()) || !self.handler_ || self.handling_) throw;
      self.handling_ = true;
      self.resume_at_ = pc + 1;
      pc = *self.handler_;
    } catch (const ProgramEnd& end) {
      // The normal end while a handler has not resumed: "No RESUME", which
      // no handler takes once the program is ending.
      if (end.check_no_resume() && self.handling_) {
        errors.current_error = err::kNoResume;
        throw FatalError(err::kNoResume);
      }
      throw;
    }
  }
  if (self.handling_) {
    // A handler that returns, or runs off the end of the procedure, without
    // resuming. The activation is handling, so the search starts outside it.
    if (!returning) errors.location = CodeAddress{code.segment, code.end_offset};
    raise_error(err::kNoResume);
  }
  errors.location = caller_location;
}

void install_error_handler(ErrorState& errors, size_t handler_entry) {
  if (errors.innermost == nullptr) {
    throw std::logic_error("install_error_handler outside every procedure");
  }
  errors.innermost->handler_ = handler_entry;
  errors.current_error = 0;
}

int current_error_number(const ErrorState& errors) { return errors.current_error; }

void resume_at_next_statement(ErrorState& errors) {
  Activation* activation = errors.innermost;
  if (activation == nullptr || !activation->handling_) raise_error(err::kResumeWithoutError);
  errors.current_error = 0;
  activation->handling_ = false;
  throw Resume{};
}

}  // namespace migra
