// Error trapping on small procedures of numbered statements: the handler's
// scope, the search outward, resumption after the failing statement, and the
// errors of a handler that does not resume properly.
#include "runtime/trapping.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

#include "runtime/termination.h"
#include "tests/support/runtime_rig.h"

namespace migra {
namespace {

using testing::RuntimeRig;

constexpr uint16_t kSegment = 0x2B10;
constexpr CodeAddress kMain{0x1A3C, 0x0500};

std::string report(int number, uint16_t offset, uint16_t segment = kSegment) {
  return fatal_report(number, CodeAddress{segment, offset});
}

// What a procedure's statements do, and what they saw.
struct Plan {
  std::map<std::string, int> failures;  // statement name: error to raise there
  bool condition = true;                // the conditional's test
  // What the handler does after it has noted the error.
  enum class Handler { kResume, kRunOffTheEnd, kReturn, kRaise, kEndProgram, kSetAnswer };
  Handler handler = Handler::kResume;
  int raise_in_handler = 76;
  std::vector<std::string> trace;
  std::string answer = "-";  // a local value the handler may change
};

// Runs the named statement: noted in the trace, then its failure, if any.
void step(ErrorState& errors, Plan& plan, const std::string& name) {
  plan.trace.push_back(name);
  auto it = plan.failures.find(name);
  if (it != plan.failures.end()) {
    const int number = it->second;
    plan.failures.erase(it);  // fails once
    raise_error(number);
  }
  (void)errors;
}

// The procedure P:
//     s1
//     install handler H
//     s3
//     if test then a1; a2 else b1 end if
//     s4
//     return
//   H: h1 (notes the error number)
//      h2 (resumes, or whatever the plan says)
//
// Statement index : offset
//   0 s1 : 0010   1 install : 0018   2 s3 : 0020   3 test : 0028
//   4 a1 : 0030   5 a2 : 0038        6 passage : 0040
//   7 b1 : 0044   8 end if : 004C    9 s4 : 004C   10 return : 0054
//  11 h1 : 0060  12 h2 : 0068        end : 0070
ProcedureCode procedure_p(ErrorState& errors, Plan& plan) {
  auto named = [&errors, &plan](const char* name) {
    return [&errors, &plan, name] { step(errors, plan, name); };
  };
  ProcedureCode code;
  code.segment = kSegment;
  code.end_offset = 0x0070;
  code.statements = {
      {0x0010, named("s1")},
      {0x0018,
       [&errors, &plan] {
         plan.trace.push_back("install");
         install_error_handler(errors, 11);
       }},
      {0x0020, named("s3")},
      {0x0028,
       [&errors, &plan] {
         step(errors, plan, "test");
         return plan.condition ? Flow::next() : Flow::go_to(7);
       }},
      {0x0030,
       [&errors, &plan] {
         // Notes the error number the body sees here.
         plan.trace.push_back("a1:" + std::to_string(current_error_number(errors)));
         step(errors, plan, "a1-work");
       }},
      {0x0038, named("a2")},
      {0x0040,
       [&plan] {
         plan.trace.push_back("passage");
         return Flow::go_to(8);
       }},
      {0x0044, named("b1")},
      {0x004C, [&plan] { plan.trace.push_back("end if"); }},
      {0x004C,
       [&errors, &plan] {
         plan.trace.push_back("s4:" + plan.answer);
         step(errors, plan, "s4-work");
       }},
      {0x0054,
       [&plan] {
         plan.trace.push_back("return");
         return Flow::leave();
       }},
      {0x0060,
       [&errors, &plan] {
         plan.trace.push_back("h1:" + std::to_string(current_error_number(errors)));
       }},
      {0x0068,
       [&errors, &plan]() -> Flow {
         switch (plan.handler) {
           case Plan::Handler::kResume:
             resume_at_next_statement(errors);
           case Plan::Handler::kSetAnswer:
             plan.answer = "y";
             resume_at_next_statement(errors);
           case Plan::Handler::kRunOffTheEnd:
             return Flow::next();
           case Plan::Handler::kReturn:
             return Flow::leave();
           case Plan::Handler::kRaise:
             // Once: a handler entered again would resume the second time.
             if (const int n = std::exchange(plan.raise_in_handler, 0)) raise_error(n);
             resume_at_next_statement(errors);
           case Plan::Handler::kEndProgram:
             end_program();
         }
         return Flow::next();
       }},
  };
  return code;
}

// The main program: calls P, then notes the error number it sees.
struct Trial {
  explicit Trial(Plan p) : plan(std::move(p)) {}

  int run() {
    status = rig.run([this](Runtime& rt) {
      rt.errors.at(kMain);
      const ProcedureCode code = procedure_p(rt.errors, plan);
      run_procedure(rt, code);
      plan.trace.push_back("main:" + std::to_string(current_error_number(rt)));
      if (fail_in_main_after) raise_error(fail_in_main_after);
      end_program();
    });
    return status;
  }

  Plan plan;
  int fail_in_main_after = 0;
  RuntimeRig rig;
  int status = -1;
};

using Trace = std::vector<std::string>;

TEST(TrappingTest, ResumesAtTheStatementAfterTheFailingOne) {
  struct Case {
    const char* name;
    std::map<std::string, int> failures;
    bool condition;
    Trace trace;
  } cases[] = {
      {"no failure",
       {},
       true,
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "passage", "end if", "s4:-",
        "s4-work", "return", "main:0"}},
      {"a plain statement",
       {{"s3", 68}},
       true,
       {"s1", "install", "s3", "h1:68", "test", "a1:0", "a1-work", "a2", "passage", "end if",
        "s4:-", "s4-work", "return", "main:0"}},
      {"the test, which would have chosen the first branch",
       {{"test", 5}},
       true,
       {"s1", "install", "s3", "test", "h1:5", "a1:0", "a1-work", "a2", "passage", "end if", "s4:-",
        "s4-work", "return", "main:0"}},
      {"the test, which would have chosen the other branch",
       {{"test", 5}},
       false,
       {"s1", "install", "s3", "test", "h1:5", "a1:0", "a1-work", "a2", "passage", "end if", "s4:-",
        "s4-work", "return", "main:0"}},
      {"the last statement of the first branch",
       {{"a2", 57}},
       true,
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "h1:57", "passage", "end if",
        "s4:-", "s4-work", "return", "main:0"}},
      {"the last statement of the last branch",
       {{"b1", 71}},
       false,
       {"s1", "install", "s3", "test", "b1", "h1:71", "end if", "s4:-", "s4-work", "return",
        "main:0"}},
      {"the last statement of the body",
       {{"s4-work", 76}},
       true,
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "passage", "end if", "s4:-",
        "s4-work", "h1:76", "return", "main:0"}},
      // Two failures start the handler twice, each with its number; in
      // between the number reads 0.
      {"two statements",
       {{"s3", 68}, {"a1-work", 75}},
       true,
       {"s1", "install", "s3", "h1:68", "test", "a1:0", "a1-work", "h1:75", "a2", "passage",
        "end if", "s4:-", "s4-work", "return", "main:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    plan.failures = c.failures;
    plan.condition = c.condition;
    Trial trial(plan);
    EXPECT_EQ(trial.run(), 0);
    EXPECT_EQ(trial.plan.trace, c.trace);
    EXPECT_EQ(trial.rig.streams.output, "");
  }
}

TEST(TrappingTest, AValueTheHandlerSetsIsThereAfterResuming) {
  Plan plan;
  plan.failures = {{"b1", 76}};
  plan.condition = false;
  plan.handler = Plan::Handler::kSetAnswer;
  Trial trial(plan);
  EXPECT_EQ(trial.run(), 0);
  EXPECT_EQ(trial.plan.trace, (Trace{"s1", "install", "s3", "test", "b1", "h1:76", "end if", "s4:y",
                                     "s4-work", "return", "main:0"}));
}

// Each of these ends the program with the fatal report of the error named,
// at the address of the statement it was raised in.
TEST(TrappingTest, ErrorsThatNoHandlerTakes) {
  struct Case {
    const char* name;
    std::map<std::string, int> failures;
    Plan::Handler handler;
    int fail_in_main_after;
    std::string report;
    Trace trace;
  } cases[] = {
      {"before the handler is installed",
       {{"s1", 53}},
       Plan::Handler::kResume,
       0,
       report(err::kFileNotFound, 0x0010),
       {"s1"}},
      {"inside the handler: the new error is reported",
       {{"s3", 68}},
       Plan::Handler::kRaise,
       0,
       report(err::kPathNotFound, 0x0068),
       {"s1", "install", "s3", "h1:68"}},
      {"after the procedure has returned",
       {},
       Plan::Handler::kResume,
       53,
       report(err::kFileNotFound, kMain.offset, kMain.segment),
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "passage", "end if", "s4:-",
        "s4-work", "return", "main:0"}},
      {"an internal failure",
       {{"s3", err::kStringSpaceCorrupt}},
       Plan::Handler::kResume,
       0,
       report(err::kStringSpaceCorrupt, 0x0020),
       {"s1", "install", "s3"}},
      {"a handler that runs off its end",
       {{"a2", 57}},
       Plan::Handler::kRunOffTheEnd,
       0,
       report(err::kNoResume, 0x0070),
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "h1:57"}},
      {"a handler that returns",
       {{"a2", 57}},
       Plan::Handler::kReturn,
       0,
       report(err::kNoResume, 0x0068),
       {"s1", "install", "s3", "test", "a1:0", "a1-work", "a2", "h1:57"}},
      {"the normal end in the handler",
       {{"s3", 70}},
       Plan::Handler::kEndProgram,
       0,
       report(err::kNoResume, 0x0068),
       {"s1", "install", "s3", "h1:70"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    plan.failures = c.failures;
    plan.handler = c.handler;
    Trial trial(plan);
    trial.fail_in_main_after = c.fail_in_main_after;
    EXPECT_EQ(trial.run(), 255);
    EXPECT_EQ(trial.rig.streams.output, c.report);
    EXPECT_EQ(trial.plan.trace, c.trace);
  }
}

// Resuming outside a handler: error 20, fatal before the handler is
// installed, taken by the handler after.
TEST(TrappingTest, ResumeWithoutError) {
  for (bool installed : {false, true}) {
    SCOPED_TRACE(installed);
    RuntimeRig rig;
    Trace trace;
    const int status = rig.run([&](Runtime& rt) {
      ProcedureCode code;
      code.segment = kSegment;
      code.end_offset = 0x0040;
      code.statements = {
          {0x0010,
           [&] {
             if (installed) install_error_handler(rt, 3);
           }},
          {0x0018,
           [&] {
             trace.push_back("resume in the body");
             resume_at_next_statement(rt);
           }},
          {0x0020, [&] { return Flow::leave(); }},
          {0x0030,
           [&] {
             trace.push_back("handler:" + std::to_string(current_error_number(rt)));
             resume_at_next_statement(rt);
           }},
      };
      run_procedure(rt, code);
      trace.push_back("back:" + std::to_string(current_error_number(rt)));
      end_program();
    });
    if (installed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(trace, (Trace{"resume in the body", "handler:20", "back:0"}));
    } else {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(rig.streams.output, report(err::kResumeWithoutError, 0x0018));
      EXPECT_EQ(trace, Trace{"resume in the body"});
    }
  }
}

// A local value of the activation that holds a sentinel: whether it is gone.
struct Sentinel {
  explicit Sentinel(bool& gone_flag) : gone(gone_flag) {}
  ~Sentinel() { gone = true; }
  bool& gone;
};

// The search goes outward: an inner procedure without a handler (or one that
// is handling already) is abandoned, with its locals, and the outer handler
// resumes after the call.
TEST(TrappingTest, TheSearchGoesOutwardAndAbandonsTheInnerActivations) {
  struct Case {
    const char* name;
    bool inner_has_handler;  // and it raises again in its handler
    Trace trace;
  } cases[] = {
      {"inner has no handler",
       false,
       {"outer install", "inner fails", "outer handler:61", "after the call:0", "back:0"}},
      {"inner handler is running",
       true,
       {"outer install", "inner install", "inner fails", "inner handler:61", "outer handler:25",
        "after the call:0", "back:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeRig rig;
    Trace trace;
    bool inner_locals_gone = false;
    bool inner_locals_gone_in_handler = false;
    bool inner_raised = false;
    const bool inner_has_handler = c.inner_has_handler;
    const int status = rig.run([&](Runtime& rt) {
      const ProcedureCode inner = [&] {
        ProcedureCode code;
        code.segment = 0x2C00;
        code.end_offset = 0x0030;
        code.statements = {
            {0x0010,
             [&] {
               if (!inner_has_handler) return;
               trace.push_back("inner install");
               install_error_handler(rt, 3);
             }},
            {0x0014,
             [&] {
               trace.push_back("inner fails");
               raise_error(err::kDiskFull);
             }},
            {0x0018,
             [&] {
               trace.push_back("inner goes on");
               return Flow::leave();
             }},
            {0x0020,
             [&] {
               trace.push_back("inner handler:" + std::to_string(current_error_number(rt)));
               // Once: a handler entered again would resume the second time.
               if (!inner_raised) {
                 inner_raised = true;
                 raise_error(err::kDeviceFault);
               }
               resume_at_next_statement(rt);
             }},
        };
        return code;
      }();
      ProcedureCode outer;
      outer.segment = 0x2B00;
      outer.end_offset = 0x0040;
      outer.statements = {
          {0x0010,
           [&] {
             trace.push_back("outer install");
             install_error_handler(rt, 3);
           }},
          {0x0018,
           [&] {
             // A local of the called procedure, made when it is entered.
             Sentinel local(inner_locals_gone);
             run_procedure(rt, inner);
           }},
          {0x0020,
           [&] {
             trace.push_back("after the call:" + std::to_string(current_error_number(rt)));
             return Flow::leave();
           }},
          {0x0030,
           [&] {
             inner_locals_gone_in_handler = inner_locals_gone;
             trace.push_back("outer handler:" + std::to_string(current_error_number(rt)));
             resume_at_next_statement(rt);
           }},
      };
      run_procedure(rt, outer);
      trace.push_back("back:" + std::to_string(current_error_number(rt)));
      end_program();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(trace, c.trace);
    EXPECT_TRUE(inner_locals_gone_in_handler);
  }
}

// "No RESUME" from the normal end is not taken by an outer handler either:
// the program is ending.
TEST(TrappingTest, NoResumeAtTheNormalEndIsNeverTaken) {
  RuntimeRig rig;
  int outer_handler_runs = 0;
  const int status = rig.run([&](Runtime& rt) {
    ProcedureCode inner;
    inner.segment = 0x2C00;
    inner.end_offset = 0x0030;
    inner.statements = {
        {0x0010, [&] { install_error_handler(rt, 2); }},
        {0x0014, [&] { raise_error(err::kPermissionDenied); }},
        {0x0020, [&] { end_program(); }},
    };
    ProcedureCode outer;
    outer.segment = 0x2B00;
    outer.end_offset = 0x0040;
    outer.statements = {
        {0x0010, [&] { install_error_handler(rt, 3); }},
        {0x0018, [&] { run_procedure(rt, inner); }},
        {0x0020, [&] { return Flow::leave(); }},
        {0x0030,
         [&] {
           ++outer_handler_runs;
           resume_at_next_statement(rt);
         }},
    };
    run_procedure(rt, outer);
    end_program();
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(rig.streams.output, report(err::kNoResume, 0x0020, 0x2C00));
  EXPECT_EQ(outer_handler_runs, 0);
  EXPECT_EQ(rig.rt->errors.current_error, err::kNoResume);
}

// The failing statement's work is dropped: a value it was computing is not
// stored, and it is not tried again.
TEST(TrappingTest, TheFailingStatementIsNeitherFinishedNorRetried) {
  RuntimeRig rig;
  std::string local = "before";
  int attempts = 0;
  const int status = rig.run([&](Runtime& rt) {
    auto compute = [&]() -> std::string {
      ++attempts;
      raise_error(err::kOutOfStringSpace);
    };
    ProcedureCode code;
    code.segment = kSegment;
    code.end_offset = 0x0040;
    code.statements = {
        {0x0010, [&] { install_error_handler(rt, 3); }},
        {0x0018, [&] { local = compute(); }},
        {0x0020, [&] { return Flow::leave(); }},
        {0x0030, [&] { resume_at_next_statement(rt); }},
    };
    run_procedure(rt, code);
    end_program();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(local, "before");
  EXPECT_EQ(attempts, 1);
}

// A later install replaces the handler, and sets the error number to 0.
TEST(TrappingTest, InstallingReplacesTheHandler) {
  RuntimeRig rig;
  Trace trace;
  const int status = rig.run([&](Runtime& rt) {
    ProcedureCode code;
    code.segment = kSegment;
    code.end_offset = 0x0060;
    code.statements = {
        {0x0010, [&] { install_error_handler(rt, 4); }},
        {0x0018,
         [&] {
           rt.errors.current_error = 9;
           install_error_handler(rt, 5);
           trace.push_back("installed:" + std::to_string(current_error_number(rt)));
         }},
        {0x0020, [&] { raise_error(err::kDeviceTimeout); }},
        {0x0028, [&] { return Flow::leave(); }},
        {0x0030,
         [&] {
           trace.push_back("first handler");
           resume_at_next_statement(rt);
         }},
        {0x0040,
         [&] {
           trace.push_back("second handler:" + std::to_string(current_error_number(rt)));
           resume_at_next_statement(rt);
         }},
    };
    run_procedure(rt, code);
    end_program();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(trace, (Trace{"installed:0", "second handler:24"}));
}

// An error in a called procedure is located there; once the call has
// returned, the caller's statement is the location again.
TEST(TrappingTest, ErrorsAreLocatedInTheProcedureTheyWereRaisedIn) {
  for (bool fail_inside : {true, false}) {
    SCOPED_TRACE(fail_inside);
    RuntimeRig rig;
    const int status = rig.run([&](Runtime& rt) {
      ProcedureCode inner;
      inner.segment = 0x2C00;
      inner.end_offset = 0x0020;
      inner.statements = {
          {0x0010, [&] {}},
          {0x0018,
           [&] {
             if (fail_inside) raise_error(err::kTooManyFiles);
           }},
      };
      rt.errors.at(kMain);
      run_procedure(rt, inner);
      raise_error(err::kBadFileNameOrNumber);
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(rig.streams.output,
              fail_inside ? report(err::kTooManyFiles, 0x0018, 0x2C00)
                          : report(err::kBadFileNameOrNumber, kMain.offset, kMain.segment));
  }
}

// A procedure that calls itself without end runs out of stack space, which
// no handler takes.
TEST(TrappingTest, TooDeepANestingIsOutOfStackSpace) {
  RuntimeRig rig;
  int depth = 0;
  const int status = rig.run([&](Runtime& rt) {
    ProcedureCode code;
    code.segment = kSegment;
    code.end_offset = 0x0040;
    code.statements = {
        {0x0010, [&] { install_error_handler(rt, 3); }},
        {0x0018,
         [&] {
           ++depth;
           run_procedure(rt, code);
         }},
        {0x0020, [&] { return Flow::leave(); }},
        {0x0030, [&] { resume_at_next_statement(rt); }},
    };
    run_procedure(rt, code);
    end_program();
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(depth, kMaxActivations);
  EXPECT_EQ(rig.streams.output, report(err::kOutOfStackSpace, 0x0018));
  EXPECT_EQ(rig.rt->errors.depth, 0);
  EXPECT_EQ(rig.rt->errors.innermost, nullptr);
}

}  // namespace
}  // namespace migra
