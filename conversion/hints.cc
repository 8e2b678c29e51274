/*
 * Turns the number of the error that stopped a run into advice for the user. An outcome starts
 * from whether the new data file had already taken the old one's place; when it had not, the
 * error's name is joined with a hint chosen by number and, for error 5, by statement. When string
 * space or disk space ran out, the data file is read again and converted on trial, so the advice
 * fits its present contents. The texts are only built and returned here; printing them is left to
 * the caller.
 */
#include "conversion/hints.h"

#include <optional>

#include "conversion/backup.h"
#include "conversion/record_table.h"
#include "runtime/error_table.h"

namespace migra {

namespace {

// Told from the module space itself: a ceiling above the usual one means this run already has the
// larger room, so advising --large would be pointless.
bool has_large_room(Runtime& rt) { return rt.strings.module.ceiling() > StringSpace::kCeiling; }

// The advice for a data file that the run's room could not hold.
std::string out_of_room(Runtime& rt) {
  const FileInspection data = rt.inspection.inspect(kDataFileName);
  if (data.found != FileInspection::Found::kRead) {
    return "KIVOTA.DAT could not be read again to tell whether --large would help";
  }
  const RoomNeeded room = room_needed(rt.inspection, data.bytes);
  // The option is advised only when the trial with the large ceiling gave 0 and this run lacks
  // that room.
  if (!has_large_room(rt) && room.large == 0) {
    return "start MIGRA again with --large, which makes room for up to 501 lines";
  }
  return too_large_reason(room);
}

// The room the new data file takes beside the old one.
std::string disk_full(Runtime& rt) {
  const FileInspection data = rt.inspection.inspect(kDataFileName);
  // The size is named only when the file could be read and its conversion yields a result;
  // otherwise the sentence stands without a number.
  const std::optional<Bytes> converted = data.found == FileInspection::Found::kRead
                                             ? conversion_of(rt.inspection, data.bytes)
                                             : std::nullopt;
  std::string room = "the disk is full: make room";
  if (converted) room += " for at least " + std::to_string(converted->size()) + " bytes";
  return room +
         " (the new KIVOTA.DAT is written beside the old one before it takes its place), "
         "then start MIGRA again";
}

}  // namespace

RoomNeeded room_needed(const InspectionService& inspection, const Bytes& bytes) {
  // The order follows the fields of RoomNeeded: usual first, then large.
  return {load_and_convert(inspection, bytes, StringSpace::kCeiling),
          load_and_convert(inspection, bytes, StringSpace::kLargeCeiling)};
}

std::string too_large_reason(const RoomNeeded& room) {
  // The large trial decides, since the usual room may run out before the line limit is met: with
  // usual 14 and large 9, the line count is the reason given.
  if (room.large == err::kSubscriptOutOfRange) {
    return "KIVOTA.DAT has more than 501 lines, too many even with the room of --large";
  }
  return "KIVOTA.DAT is too large to convert even with the room of --large: its lines "
         "together need more room than MIGRA has";
}

std::string hint_for_error(Runtime& rt, int number, Statement where) {
  switch (number) {
    case err::kOutOfStringSpace:
      return out_of_room(rt);
    case err::kSubscriptOutOfRange:
      return "KIVOTA.DAT has more than 501 lines, too many even with --large";
    case err::kFileNotFound:
      return "there is no KIVOTA.DAT in this folder: name the one that holds it (migra DIR)";
    case err::kPermissionDenied:
      return "another run of MIGRA or another program is using this folder or KIVOTA.DAT: "
             "let it end, then start MIGRA again";
    case err::kPathFileAccessError:
      return "KIVOTA.DAT is read-only, in use or not a file, or the folder cannot be "
             "written: check them, then start MIGRA again";
    // This number has advice only for reading a line and for the backup; at other statements the
    // hint is empty and the error's name stands alone.
    case err::kIllegalFunctionCall:
      if (where == Statement::kReadLine) {
        return "a line of KIVOTA.DAT is longer than the 32,767 characters a text can hold, so "
               "it is no version 1.0 file";
      }
      if (where != Statement::kBackup) return {};
      return "the command interpreter that makes the backup could not be started: check "
             "that COMSPEC, if it is set, names a program that exists, and that the "
             "folder's path is not too long, then start MIGRA again";
    case err::kDiskFull:
      return disk_full(rt);
    case err::kDeviceUnavailable:
      return "the current folder is gone (removed or renamed since it was entered) or the "
             "drive is not there: start MIGRA again from a folder that exists";
    default:
      return {};
  }
}

std::string error_with_hint(Runtime& rt, int number, Statement where) {
  std::string named = error_named(number);
  const std::string hint = hint_for_error(rt, number, where);
  if (!hint.empty()) named += ": " + hint;
  return named;
}

std::string stopped_by_error(Runtime& rt, int number) {
  std::string line = "stopped by " + error_named(number);
  // Whether the new file took the data file's place before the error says
  // what the error left: the data file as it was, converted, or not known.
  switch (rt.files.placement_of(kDataFileName)) {
    // Only here does the ordinary hint below apply; the other two cases return first, because its
    // advice to start again presumes data not yet converted.
    case Placement::kNotPlaced:
      break;
    case Placement::kPlaced:
      return line +
             " after KIVOTA.DAT was converted: the old data is in KIVOTA.OLD; check the "
             "disk";
    case Placement::kUnknown:
      return line +
             ": KIVOTA.DAT may have been converted, MIGRA cannot tell; once the folder "
             "can be reached again, run migra --check, which tells";
  }
  return "stopped by " + error_with_hint(rt, number, statement_at(rt.errors.location));
}

}  // namespace migra
