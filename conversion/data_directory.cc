#include "conversion/data_directory.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/addresses.h"
#include "runtime/error_table.h"
#include "runtime/errors.h"
#include "runtime/string_space.h"
#include "runtime/trapping.h"

namespace migra {

namespace {

constexpr char kVariable[] = "KIVOTA";
constexpr uint8_t kCapitalMask = 0xDF;

// The drive that the character names, 0 for A: bit 5 cleared makes a
// capital; only A to Z are drives (-1 for any other).
int drive_named(char letter) {
  const uint8_t capital = static_cast<uint8_t>(letter) & kCapitalMask;
  return capital >= 'A' && capital <= 'Z' ? capital - 'A' : -1;
}

// Selects the drive that the character names: a character that names none
// is error 5; a drive that is not there afterwards is error 68.
void select_drive_named(DirectoryService& directories, char letter) {
  const int drive = drive_named(letter);
  if (drive < 0) raise_error(err::kIllegalFunctionCall);
  directories.select_drive(drive);
}

// The procedure's statements, from its first (reading the variable) to its
// last (the handler's silent resume), each at its place in Statement: the
// index that a jump names is the statement's own, so the order cannot drift.
constexpr Statement kFirst = Statement::kReadVariable;
constexpr Statement kEnd = Statement::kDataDirectoryEnd;
constexpr size_t step(Statement s) { return static_cast<size_t>(s) - static_cast<size_t>(kFirst); }

class Steps {
 public:
  Steps() {
    code_.segment = address_of(kFirst).segment;
    code_.end_offset = address_of(kEnd).offset;
    code_.statements.resize(step(kEnd), ProcedureStatement(0, [] {}));
    defined_.resize(step(kEnd));
  }
  // The work of statement `s`.
  template <class Work>
  void define(Statement s, Work work) {
    code_.statements[step(s)] = ProcedureStatement(address_of(s).offset, std::move(work));
    defined_[step(s)] = true;
  }
  // The procedure, once every statement has its work.
  const ProcedureCode& code() const {
    for (bool d : defined_) {
      if (!d) throw std::logic_error("a statement of the data-directory selection has no work");
    }
    return code_;
  }

 private:
  ProcedureCode code_;
  std::vector<bool> defined_;
};

Flow go_to(Statement s) { return Flow::go_to(step(s)); }

}  // namespace

void select_data_directory(Runtime& rt) {
  KivotaDirectory ignored;
  select_data_directory(rt, ignored);
}

void select_data_directory(Runtime& rt, KivotaDirectory& kivota) {
  Strings& strings = rt.strings;
  Console& console = rt.console;
  DirectoryService& directories = rt.directories;

  // The locals live in the temporary space from entry to return.
  TextVariable configured(strings.temporary), starting(strings.temporary),
      target(strings.temporary), answer(strings.temporary);
  for (TextVariable* local : {&configured, &starting, &target, &answer}) local->take_entry();

  Steps s;
  using S = Statement;
  // The configured path: the value of KIVOTA, exactly as the environment
  // holds it.
  s.define(S::kReadVariable,
           [&] { assign(configured, rt.environment.variable(kVariable).value_or(Text())); });
  // The starting drive: "X:" of the current drive, from its current
  // directory written in full.
  s.define(S::kStartingDrive,
           [&] { assign(starting, strings.left(directories.current_directory_path(), 2)); });
  // From here on the handler takes the errors.
  s.define(S::kInstallHandler, [&] { install_error_handler(rt, step(S::kHandlerTest)); });
  // The target drive: the path's own when its second character is ":",
  // otherwise the starting drive.
  s.define(S::kTargetTest, [&]() -> Flow {
    return find(1, strings.left(configured.value(), 2), Text(":")) == 2 ? Flow::next()
                                                                        : go_to(S::kTargetStarting);
  });
  s.define(S::kTargetFromPath, [&] { assign(target, strings.left(configured.value(), 2)); });
  s.define(S::kTargetPassage, []() -> Flow { return go_to(S::kSelectTest); });
  s.define(S::kTargetStarting, [&] { assign(target, starting.value()); });
  // Another drive than the starting one is selected (compared exactly, so
  // "c:" selects C: again).
  s.define(S::kSelectTest, [&]() -> Flow {
    return equals(target.value(), starting.value()) ? go_to(S::kChangeTest) : Flow::next();
  });
  s.define(S::kSelectDrive, [&] { select_drive_named(directories, target.value()[0]); });
  // A configured path becomes the current directory of the drive it names.
  s.define(S::kChangeTest,
           [&]() -> Flow { return configured.value().empty() ? go_to(S::kReturn) : Flow::next(); });
  s.define(S::kChangeDirectory, [&] {
    directories.change_directory(configured.value());
    kivota.entered = true;
  });
  s.define(S::kReturn, []() -> Flow { return Flow::leave(); });
  // The handler: a directory that does not exist is offered for creation;
  // every other error is passed over.
  s.define(S::kHandlerTest, [&]() -> Flow {
    return current_error_number(rt) == err::kPathNotFound ? Flow::next() : go_to(S::kOtherResume);
  });
  s.define(S::kAskPath, [&] { console.print_text(configured.value()); });
  s.define(S::kAskQuestion, [&] { console.print_text(" does not exist. Create ?"); });
  s.define(S::kReadAnswer, [&] {
    assign(answer, strings.hold(console.read_keys(1)));
    kivota.asked = true;
  });
  s.define(S::kShowAnswer, [&] { console.print_line(answer.value()); });
  s.define(S::kAnswerTest, [&]() -> Flow {
    return equals(strings.to_upper(answer.value()), Text("Y")) ? Flow::next()
                                                               : go_to(S::kNotMadePath);
  });
  s.define(S::kMakeDirectory, [&] {
    directories.make_directory(configured.value());
    kivota.made = true;
  });
  s.define(S::kMadePath, [&] { console.print_text(configured.value()); });
  s.define(S::kMadeText, [&] { console.print_line(" directory created."); });
  s.define(S::kMadeResume, [&] { resume_at_next_statement(rt); });
  s.define(S::kNotMadePath, [&] { console.print_text(configured.value()); });
  s.define(S::kNotMadeText, [&] { console.print_line(" could NOT be created."); });
  s.define(S::kNotMadeResume, [&] { resume_at_next_statement(rt); });
  s.define(S::kOtherResume, [&] { resume_at_next_statement(rt); });
  run_procedure(rt, s.code());
}

int enter_configured_directory(Runtime& rt) {
  const Text configured = rt.environment.variable(kVariable).value_or(Text());
  if (configured.empty()) return 0;
  try {
    const Bytes& path = configured.bytes();
    if (path.size() >= 2 && path[1] == ':') {
      const int drive = drive_named(path[0]);
      if (drive < 0) return err::kIllegalFunctionCall;
      if (drive != rt.directories.current_drive()) rt.directories.select_drive(drive);
    }
    rt.directories.change_directory(configured);
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

namespace {

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// Whether a directory on the way to `path`, or the last one, shares its name
// with another in a different case: which one the path names is then a
// guess.
bool names_ambiguously(InspectionService& inspection, const Bytes& path) {
  size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  while (start < path.size()) {
    size_t end = start;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    const std::string_view name = std::string_view(path).substr(start, end - start);
    if (!name.empty() && name != "." && name != "..") {
      const Result<bool> more = inspection.name_is_ambiguous(Text(path.substr(0, end)));
      if (more.ok() && more.value()) return true;
    }
    start = end + 1;
  }
  return false;
}

// Why the directory argument could not be entered, after error `number`.
std::string not_entered(Runtime& rt, const Bytes& path, int number) {
  switch (number) {
    case err::kPathNotFound: {
      const Result<EntryKind> kind = rt.inspection.entry_kind(Text(path));
      if (kind.ok() && kind.value().type != EntryKind::Type::kMissing) {
        return "it is a file, not a folder; nothing was done";
      }
      if (path.back() == ' ')
        return "there is no such folder (the name ends in a blank); "
               "nothing was done";
      return "there is no such folder; nothing was done";
    }
    case err::kPathFileAccessError:
      return "the folder cannot be entered (access is denied); nothing was done";
    case err::kIllegalFunctionCall:
      return "the path is too long, or is no name that a folder can have; nothing was done";
    default:
      return "the folder cannot be entered, " + error_named(number) + "; nothing was done";
  }
}

}  // namespace

std::string enter_directory_argument(Runtime& rt) {
  if (!rt.options.directory_given) return {};
  const Bytes path = rt.environment.variable(kVariable).value_or(Text()).bytes();
  // Entered or not, KIVOTA names nothing more: the argument took its place.
  rt.environment.forget(kVariable);
  if (path.empty()) return "an empty name names no folder; nothing was done";
  DirectoryService& directories = rt.directories;
  const bool drive_given = path.size() >= 2 && path[1] == ':';
  const int drive = drive_given ? drive_named(path[0]) : directories.current_drive();
  if (drive < 0) return path.substr(0, 2) + " is not a drive; nothing was done";
  if (!directories.drive_exists(drive)) {
    return "there is no drive " + path.substr(0, 2) + "; nothing was done";
  }
  if (names_ambiguously(rt.inspection, path)) {
    return "more than one folder has this name, in spellings that differ only in case; "
           "rename all but one of them, then start MIGRA again; nothing was done";
  }
  // The directory is entered before the drive is selected: one that cannot
  // be entered leaves the current drive as it was.
  try {
    directories.change_directory(Text(path));
  } catch (const RuntimeError& e) {
    return not_entered(rt, path, e.number());
  }
  try {
    if (drive != directories.current_drive()) directories.select_drive(drive);
  } catch (const RuntimeError& e) {
    return "there is no drive " + path.substr(0, 2) + " (" + error_named(e.number()) +
           "); nothing was done";
  }
  return {};
}

void note_data_directory(Runtime& rt, const KivotaDirectory& kivota) {
  if (kivota.entered || rt.environment.variable(kVariable).value_or(Text()).empty()) {
    rt.named_directory = NamedDirectory::kUsed;
  } else if (kivota.made) {
    rt.named_directory = NamedDirectory::kMade;
  } else if (kivota.asked) {
    rt.named_directory =
        rt.options.mode == RunMode::kConvert ? NamedDirectory::kNotMade : NamedDirectory::kWouldAsk;
  } else {
    rt.named_directory = NamedDirectory::kNotEntered;
  }
}

}  // namespace migra
