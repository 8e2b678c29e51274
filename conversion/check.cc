/*
 * Foretells what a conversion run would do with the data file and ends the program with a sentence
 * and a matching exit status. The directory is entered first, because the file names looked up
 * afterwards carry no path. BackupPromise then makes its look before the backup, and only a file
 * it neither refuses nor finds converted goes on to a trial load and conversion. The later steps
 * of the promise are not called.
 */
#include "conversion/check.h"

#include "conversion/backup.h"
#include "conversion/data_directory.h"
#include "conversion/record_table.h"
#include "runtime/error_table.h"
#include "runtime/host_errors.h"
#include "runtime/termination.h"

namespace migra {

namespace {

std::string lines_of(int16_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace

int verdict_status(Verdict verdict) {
  // A refusal gives 6 here, while a run that refuses ends with kRefusedStatus, which is 1.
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
      break;
  }
  return 7;
}

CheckResult check_data_directory(Runtime& rt) {
  // Zero means the directory was entered; any other value is the error number to report.
  if (const int entered = enter_configured_directory(rt)) {
    if (entered == err::kPathNotFound) {
      return {Verdict::kNoDataFile, "no data file: the directory does not exist"};
    }
    return {Verdict::kNoDataFile,
            "no data file: the directory cannot be entered, " + error_named(entered)};
  }
  // The checks of a run, in its order, before anything would be copied.
  BackupPromise promise(rt.files);
  const DirectoryLook look(rt.host.directories);
  // kNone does not yet mean convertible: before_backup() also returns it for a data file that is
  // missing, unreadable or already converted, so those cases are sorted out below.
  if (promise.before_backup() != Refusal::kNone) {
    return {Verdict::kRefused, "would be refused: " + promise.refusal_text()};
  }
  const FileLook& looked = promise.looked();
  switch (looked.found) {
    case FileLook::Found::kMissing:
      return {Verdict::kNoDataFile, "no data file: there is no KIVOTA.DAT"};
    case FileLook::Found::kUnreadable:
      return {Verdict::kNoDataFile,
              "no data file that can be read: KIVOTA.DAT gives " +
                  error_named(error_number(looked.error, HostCall::kOpenForReading))};
    case FileLook::Found::kRead:
      break;
  }
  // The survey stops counting at kRecordSlots, so a longer v1.1 file is reported with 501 lines.
  const int16_t lines = promise.survey().lines;
  if (promise.already_converted()) {
    return {Verdict::kAlreadyConverted,
            "already in the version 1.1 layout (" + lines_of(lines) + "), nothing to do"};
  }
  // The run's load and conversion, in the run's room, then in the room of
  // --large when the usual is too small.
  const bool large = rt.strings.module.ceiling() > StringSpace::kCeiling;
  const int stopped = load_and_convert(rt.files, looked.bytes, rt.strings.module.ceiling());
  if (stopped == 0) {
    return {Verdict::kWouldConvert, "would convert (version 1.0, " + lines_of(lines) + ")"};
  }
  // Only a lack of string space is worth a second try, and only if this run does not have the
  // larger room already.
  if (stopped == err::kOutOfStringSpace && !large &&
      load_and_convert(rt.files, looked.bytes, StringSpace::kLargeCeiling) == 0) {
    return {Verdict::kNeedsLarge, "needs --large: without it a run stops with " +
                                      error_named(stopped) + " (" + lines_of(lines) + ")"};
  }
  // Here `stopped` still holds the error of the first try. More string space does not add record
  // slots, so a subscript error comes here without a retry.
  if (stopped == err::kOutOfStringSpace || stopped == err::kSubscriptOutOfRange) {
    return {Verdict::kTooLarge, "too large even with --large: a run stops with " +
                                    error_named(stopped) + ", KIVOTA.DAT as it was"};
  }
  // Any other error shares its verdict, and so status 7, with a missing file; the text tells them
  // apart.
  return {Verdict::kNoDataFile,
          "no data file that can be read: a run stops with " + error_named(stopped)};
}

void run_check(Runtime& rt) {
  const CheckResult result = check_data_directory(rt);
  rt.outcome = result.text;
  end_program(verdict_status(result.verdict));
}

}  // namespace migra
