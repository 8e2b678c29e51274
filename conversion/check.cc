#include "conversion/check.h"

#include "conversion/backup.h"
#include "conversion/data_directory.h"
#include "conversion/spelling.h"
#include "conversion/hints.h"
#include "conversion/record_table.h"
#include "runtime/command.h"
#include "runtime/error_table.h"
#include "runtime/termination.h"

namespace migra {

namespace {

std::string lines_of(int16_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

// The verdict for a run that error `number` stops before it changes
// anything.
CheckResult stops_with(Runtime& rt, int number, Statement where) {
  return {Verdict::kStopsWithError,
          "a run stops with " + error_with_hint(rt, number, where) + "; KIVOTA.DAT as it was"};
}

}  // namespace

int verdict_status(Verdict verdict) {
  switch (verdict) {
    case Verdict::kWouldConvert:
      return 0;
    case Verdict::kAlreadyConverted:
      return 3;
    case Verdict::kNeedsLarge:
      return 4;
    case Verdict::kTooLarge:
      return 5;
    case Verdict::kRefused:
      return 6;
    case Verdict::kNoDataFile:
      return 7;
    case Verdict::kStopsWithError:
      return 8;
    case Verdict::kNoSuchDirectory:
      break;
  }
  return kNoSuchDirectoryStatus;
}

CheckResult check_data_directory(Runtime& rt) {
  if (std::string refusal = enter_directory_argument(rt); !refusal.empty()) {
    return {Verdict::kNoSuchDirectory, std::move(refusal)};
  }
  // A run reads the current directory first, where a directory that was
  // removed stops it.
  try {
    rt.directories.current_directory_path();
  } catch (const RuntimeError& e) {
    return stops_with(rt, e.number(), Statement::kStartingDrive);
  }
  // Where KIVOTA's directory cannot be entered, a run works in the current
  // one (after offering to make a missing one), and so does the check.
  KivotaDirectory kivota;
  const int entered = enter_configured_directory(rt);
  kivota.entered = entered == 0;
  kivota.asked = entered == err::kPathNotFound || entered == err::kDeviceUnavailable ||
                 entered == err::kIllegalFunctionCall;
  note_data_directory(rt, kivota);
  // The checks of a run, in its order, before anything would be copied.
  BackupPromise promise(rt.inspection);
  const ListingsHold hold(rt.directories);
  if (promise.before_backup() != Refusal::kNone) {
    return {Verdict::kRefused, "would be refused: " + promise.refusal_text()};
  }
  const FileInspection& inspected = promise.inspected();
  switch (inspected.found) {
    case FileInspection::Found::kMissing:
      return {Verdict::kNoDataFile, "no data file: there is no KIVOTA.DAT"};
    case FileInspection::Found::kUnreadable:
      return {Verdict::kNoDataFile, "no data file that can be read: KIVOTA.DAT gives " +
                                        error_named(InspectionService::read_error(inspected))};
    case FileInspection::Found::kRead:
      break;
  }
  const int16_t lines = promise.survey().lines;
  if (promise.already_converted()) {
    return {Verdict::kAlreadyConverted,
            "already in the version 1.1 layout (" + lines_of(lines) + "), nothing to do"};
  }
  // The run's next steps, in its order: the new file's opening is tried
  // before the backup, then the interpreter is started.
  if (const int error = rt.files.replacement_error(kDataFileName)) {
    return stops_with(rt, error, Statement::kOpenForWriting);
  }
  if (const int error = interpreter_start_error(rt)) {
    return stops_with(rt, error, Statement::kBackup);
  }
  // The run's load and conversion, in the run's room, and in the room of
  // --large.
  const bool large = rt.strings.module.ceiling() > StringSpace::kCeiling;
  const RoomNeeded room = room_needed(rt.inspection, inspected.bytes);
  const int stopped = large ? room.large : room.usual;
  if (stopped == 0) {
    return {Verdict::kWouldConvert, "would convert (version 1.0, " + lines_of(lines) + ")"};
  }
  // The options are spelled for the host as the verdict goes out.
  if (stopped == err::kOutOfStringSpace && room.large == 0) {
    return {Verdict::kNeedsLarge, "needs --large: without it a run stops with " +
                                      error_named(stopped) + " (" + lines_of(lines) + ")"};
  }
  if (stopped == err::kOutOfStringSpace || stopped == err::kSubscriptOutOfRange) {
    std::string text = "too large even with --large: a run stops with " + error_named(stopped);
    if (!large && room.large != room.usual) {
      text += ", and a run with --large with " + error_named(room.large);
    }
    return {Verdict::kTooLarge, text + "; " + too_large_reason(room) + "; KIVOTA.DAT as it was"};
  }
  return {Verdict::kNoDataFile,
          "no data file that can be read: a run stops with " + error_named(stopped)};
}

void run_check(Runtime& rt) {
  const CheckResult result = check_data_directory(rt);
  rt.outcome = spelled_for_user(rt, result.text);
  end_program(verdict_status(result.verdict));
}

}  // namespace migra
