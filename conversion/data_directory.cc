#include "conversion/data_directory.h"

#include "runtime/errors.h"
#include "runtime/string_space.h"
#include "runtime/trapping.h"

namespace migra {

namespace {

constexpr uint16_t kSegment = 0x1D5E;
constexpr char kVariable[] = "KIVOTA=";
constexpr uint8_t kCapitalMask = 0xDF;

// The value of the first entry that begins with "KIVOTA=", byte for byte.
Text kivota_value(const std::vector<Bytes>& environment) {
  constexpr size_t kPrefix = sizeof kVariable - 1;
  for (const Bytes& entry : environment) {
    if (entry.compare(0, kPrefix, kVariable) == 0) return Text(std::string_view(entry).substr(kPrefix));
  }
  return Text();
}

// Selects the drive that the character names: bit 5 cleared makes a capital;
// only A to Z are drives (error 5); a drive that is not there afterwards is
// error 68.
void select_drive_named(Directories& directories, uint8_t letter) {
  const uint8_t capital = letter & kCapitalMask;
  if (capital < 'A' || capital > 'Z') raise_error(err::kIllegalFunctionCall);
  const int drive = capital - 'A';
  directories.select_drive(drive);
  if (directories.current_drive() != drive) raise_error(err::kDeviceUnavailable);
}

}  // namespace

void select_data_directory(Runtime& rt) {
  Strings& strings = rt.strings;
  Console& console = rt.console;
  Directories& directories = rt.host.directories;

  // The locals live in the temporary space from entry to return.
  TextVariable configured(strings.temporary), starting(strings.temporary),
      target(strings.temporary), answer(strings.temporary);
  for (TextVariable* local : {&configured, &starting, &target, &answer}) local->take_entry();

  // Statement indexes, in text order.
  enum : size_t {
    kReadVariable,     // 1
    kStartingDrive,    // 2
    kInstallHandler,   // 3
    kTargetTest,       // 4: the test
    kTargetFromPath,   //    then
    kTargetPassage,    //    passage past the else
    kTargetStarting,   //    else
    kSelectTest,       // 5: the test
    kSelectDrive,      //    then
    kChangeTest,       // 6: the test
    kChangeDirectory,  //    then
    kReturn,           // 7 (and the ends of both conditionals)
    kHandlerTest,      // H1: the test
    kAskPath,
    kAskQuestion,
    kReadAnswer,
    kShowAnswer,
    kAnswerTest,
    kMakeDirectory,
    kMadePath,
    kMadeText,
    kMadeResume,
    kNotMadePath,      //    else
    kNotMadeText,
    kNotMadeResume,
    kOtherResume,      // H2
  };

  ProcedureCode code;
  code.segment = kSegment;
  auto& s = code.statements;
  s.emplace_back(0x0010, [&] { assign(configured, kivota_value(rt.host.environment.entries())); });
  s.emplace_back(0x0024, [&] {
    const int drive = directories.current_drive();
    Result<Bytes> below = directories.current_directory(drive);
    if (!below.ok()) raise_error(current_directory_error_number(below.error()));
    Bytes path(1, static_cast<char>('A' + drive));
    path += ":\\";
    path += below.value();
    assign(starting, strings.left(Text(std::move(path)), 2));
  });
  s.emplace_back(0x003B, [&] { install_error_handler(rt, kHandlerTest); });
  s.emplace_back(0x0042, [&]() -> Flow {
    return find(1, strings.left(configured.value(), 2), Text(":")) == 2 ? Flow::next()
                                                                        : Flow::go_to(kTargetStarting);
  });
  s.emplace_back(0x0058, [&] { assign(target, strings.left(configured.value(), 2)); });
  s.emplace_back(0x0066, []() -> Flow { return Flow::go_to(kSelectTest); });
  s.emplace_back(0x0069, [&] { assign(target, starting.value()); });
  s.emplace_back(0x0074, [&]() -> Flow {
    return equals(target.value(), starting.value()) ? Flow::go_to(kChangeTest) : Flow::next();
  });
  s.emplace_back(0x0088, [&] { select_drive_named(directories, target.value()[0]); });
  s.emplace_back(0x00A1, [&]() -> Flow {
    return configured.value().empty() ? Flow::go_to(kReturn) : Flow::next();
  });
  s.emplace_back(0x00B0, [&] {
    const DosError e = directories.change_directory(configured.value().bytes());
    if (e != DosError::kNone) raise_error(directory_error_number(e));
  });
  s.emplace_back(0x00C5, []() -> Flow { return Flow::leave(); });
  // Handler H.
  s.emplace_back(0x00C8, [&]() -> Flow {
    return current_error_number(rt) == err::kPathNotFound ? Flow::next() : Flow::go_to(kOtherResume);
  });
  s.emplace_back(0x00D9, [&] { console.print_text(configured.value()); });
  s.emplace_back(0x00E1, [&] { console.print_text(" does not exist. Create ?"); });
  s.emplace_back(0x00EA, [&] { assign(answer, strings.hold(console.read_keys(1))); });
  s.emplace_back(0x00FB, [&] { console.print_line(answer.value()); });
  s.emplace_back(0x0103, [&]() -> Flow {
    return equals(strings.to_upper(answer.value()), Text("Y")) ? Flow::next()
                                                               : Flow::go_to(kNotMadePath);
  });
  s.emplace_back(0x011C, [&] {
    const DosError e = directories.make_directory(configured.value().bytes());
    if (e != DosError::kNone) raise_error(directory_error_number(e));
  });
  s.emplace_back(0x0130, [&] { console.print_text(configured.value()); });
  s.emplace_back(0x0138, [&] { console.print_line(" directory created."); });
  s.emplace_back(0x0141, [&] { resume_at_next_statement(rt); });
  s.emplace_back(0x0146, [&] { console.print_text(configured.value()); });
  s.emplace_back(0x014E, [&] { console.print_line(" could NOT be created."); });
  s.emplace_back(0x0157, [&] { resume_at_next_statement(rt); });
  s.emplace_back(0x015C, [&] { resume_at_next_statement(rt); });
  code.end_offset = 0x0161;
  run_procedure(rt, code);
}

}  // namespace migra
