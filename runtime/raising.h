// Raising a run-time error, and the three things that end the main program
// early: a raised error, an error raised once the program is ending, and the
// normal end.
#pragma once

#include <cstdint>
#include <exception>

namespace migra {

// A place in the program's code: four and four hexadecimal digits in reports.
struct CodeAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  bool operator==(const CodeAddress&) const = default;
};

// A raised run-time error. Operations throw it; handlers and the fatal report
// catch it.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
};

// Raises error `number`: never returns.
[[noreturn]] void raise_error(int number);

// An error raised once the program is ending, which no handler takes: it goes
// straight to the fatal report.
class FatalError : public std::exception {
 public:
  explicit FatalError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "fatal run-time error"; }

 private:
  int number_;
};

// The normal end with an exit status, past every statement still running.
class ProgramEnd : public std::exception {
 public:
  // `check_no_resume`: the end that the program asks for (end_program), at
  // which a handler that has not resumed is error 19; an end for want of
  // input (a key poll on exhausted redirected input) is not.
  ProgramEnd(int status, bool check_no_resume)
      : status_(status), check_no_resume_(check_no_resume) {}
  int status() const { return status_; }
  bool check_no_resume() const { return check_no_resume_; }
  const char* what() const noexcept override { return "program end"; }

 private:
  int status_;
  bool check_no_resume_;
};

// The normal end that the program asks for: exit status 0, every open file
// closed. A handler that has not resumed makes it error 19 "No RESUME".
[[noreturn]] void end_program();
// The same end with another exit status: a run that refused to go on.
[[noreturn]] void end_program(int status);

// The end when the keys run out: a key poll on redirected input that is
// exhausted ends the program with status 0.
[[noreturn]] void end_at_end_of_input();

}  // namespace migra
