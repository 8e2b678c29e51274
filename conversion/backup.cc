#include "conversion/backup.h"

#include <algorithm>

#include "conversion/layouts.h"

namespace migra {

namespace {

constexpr int16_t kLookNumber = 1;
constexpr char kBlank = ' ';
constexpr char kLf = '\n';
constexpr char kEndOfData = 0x1A;

// Whether the line holds anything but blanks past the last v1.0 column.
bool has_text_past_last_column(const Bytes& line) {
  if (line.size() <= static_cast<size_t>(kLineWidthV10)) return false;
  return std::any_of(line.begin() + kLineWidthV10, line.end(), [](char c) { return c != kBlank; });
}

// Whether a line too long to be read is v1.0 lines ended by LF alone: it
// holds an LF, and no part of it between LFs is longer than a v1.0 line.
bool is_lines_ended_by_lf(const Bytes& line) {
  size_t start = 0;
  for (size_t lf = line.find(kLf); lf != Bytes::npos; lf = line.find(kLf, start)) {
    if (lf - start > static_cast<size_t>(kLineWidthV10)) return false;
    start = lf + 1;
  }
  return start > 0;
}

}  // namespace

LineSurvey survey_lines(const FileService& files) {
  // A service and string spaces of its own, so that the run's files and
  // string space stay as they were.
  Strings own;
  FileService reader = files.alongside(own);
  LineSurvey survey;
  try {
    reader.open_file(kDataFileName, kLookNumber, FileMode::kRead);
    while (reader.end_of_file(kLookNumber) == 0) {
      if (survey.lines == kRecordSlots) return survey;
      const Bytes& bytes = reader.skim_line(kLookNumber);
      // A line longer than a text can hold stops the load with its error, as
      // it always has, unless it is lines ended by LF alone, which have a
      // refusal of their own.
      if (bytes.size() >= static_cast<size_t>(Text::kMaxLength) && !is_lines_ended_by_lf(bytes)) {
        return survey;
      }
      ++survey.lines;
      if (bytes.size() != static_cast<size_t>(kLineWidthV11)) survey.all_v11 = false;
      if (survey.first_long == 0 && has_text_past_last_column(bytes)) {
        survey.first_long = survey.lines;
        survey.long_holds_lf = bytes.find(kLf) != Bytes::npos;
      }
    }
  } catch (const RuntimeError&) {
    return survey;
  }
  survey.complete = true;
  return survey;
}

Refusal check_names(FileService& files) {
  if (files.name_is_ambiguous(kDataFileName)) return Refusal::kDataFileNameAmbiguous;
  if (files.name_is_ambiguous(kBackupFileName)) return Refusal::kBackupNameAmbiguous;
  return Refusal::kNone;
}

DataFileLook look_before_backup(FileService& files, const LineSurvey& survey) {
  DataFileLook look;
  look.file = files.look_at_file(kDataFileName);
  if (look.file.found != FileLook::Found::kRead) return look;
  const FileLook backup = files.look_at_file(kBackupFileName);
  if (backup.found == FileLook::Found::kUnreadable) {
    look.refusal = Refusal::kBackupUnreadable;
  } else if (backup.found == FileLook::Found::kRead && backup.identity == look.file.identity) {
    // A link to the data file reads back its bytes, but an interpreter that
    // copies through the link would empty the data file.
    look.refusal = Refusal::kBackupIsDataFile;
  } else if (backup.found == FileLook::Found::kRead && backup.bytes != look.file.bytes) {
    look.refusal = Refusal::kBackupHoldsOtherData;
  } else if (survey.first_long != 0) {
    look.refusal =
        survey.long_holds_lf ? Refusal::kLineEndsInLfAlone : Refusal::kTextPastLastColumn;
    look.line = survey.first_long;
  }
  return look;
}

Refusal check_before_replacing(FileService& files, const DataFileLook& look, const Bytes& loaded) {
  // The load read what was looked at: all of it, or the part up to the end
  // of the data that the load stopped at. And the data file still holds it:
  // an interpreter may have written through a link named KIVOTA.OLD.
  const Bytes& looked = look.file.bytes;
  const bool whole = loaded == looked;
  const bool up_to_end_of_data = loaded.size() < looked.size() &&
                                 looked.compare(0, loaded.size(), loaded) == 0 &&
                                 loaded.find(kEndOfData) != Bytes::npos;
  const FileLook data = files.look_at_file(kDataFileName);
  if (look.file.found != FileLook::Found::kRead || !(whole || up_to_end_of_data) ||
      data.found != FileLook::Found::kRead || data.bytes != looked) {
    return Refusal::kDataFileChanged;
  }
  const FileLook backup = files.look_at_file(kBackupFileName);
  switch (backup.found) {
    case FileLook::Found::kMissing:
      return Refusal::kBackupNotMade;
    case FileLook::Found::kUnreadable:
      return Refusal::kBackupUnreadableNow;
    case FileLook::Found::kRead:
      break;
  }
  // The file that the replacement is to take the place of, as it is now.
  if (backup.identity == data.identity) return Refusal::kBackupIsDataFile;
  if (backup.bytes != looked) return Refusal::kBackupNotCopy;
  return Refusal::kNone;
}

std::string refusal_text(const DataFileLook& look) {
  switch (look.refusal) {
    case Refusal::kNone:
      break;
    case Refusal::kDataFileNameAmbiguous:
      return "This directory holds more than one KIVOTA.DAT, in names that differ only in "
             "case. Keep one, move the others away and start MIGRA again. Nothing was changed.";
    case Refusal::kBackupNameAmbiguous:
      return "This directory holds more than one KIVOTA.OLD, in names that differ only in "
             "case. Move them away and start MIGRA again. Nothing was changed.";
    case Refusal::kBackupHoldsOtherData:
      return "KIVOTA.OLD already holds other data. Move it away and start MIGRA again. "
             "Nothing was changed.";
    case Refusal::kBackupUnreadable:
      return "KIVOTA.OLD already exists and cannot be read. Move it away and start MIGRA "
             "again. Nothing was changed.";
    case Refusal::kLineEndsInLfAlone:
      return "The lines of KIVOTA.DAT end in LF alone, where a version 1.0 file has CR LF. "
             "Give it CR LF line ends (for example with unix2dos) and start MIGRA again. "
             "Nothing was changed.";
    case Refusal::kTextPastLastColumn:
      return "Line " + std::to_string(look.line) +
             " of KIVOTA.DAT has text past column 242, which the conversion would drop: "
             "it is not a version 1.0 line. Nothing was changed.";
    case Refusal::kBackupNotMade:
      return "The backup KIVOTA.OLD was not made, so KIVOTA.DAT was not converted. Make sure "
             "the directory can be written and the disk has room, then start MIGRA again.";
    case Refusal::kBackupNotCopy:
      return "KIVOTA.OLD is not an exact copy of KIVOTA.DAT, so KIVOTA.DAT was not converted. "
             "Check the disk and the command interpreter (COMSPEC), move KIVOTA.OLD away "
             "and start MIGRA again.";
    case Refusal::kBackupIsDataFile:
      return "KIVOTA.OLD is KIVOTA.DAT itself, through a link, so it is no backup. Remove "
             "KIVOTA.OLD and start MIGRA again. KIVOTA.DAT was not converted.";
    case Refusal::kBackupUnreadableNow:
      return "KIVOTA.OLD could not be read back, so KIVOTA.DAT was not converted. Check "
             "the disk and start MIGRA again.";
    case Refusal::kDataFileChanged:
      return "KIVOTA.DAT changed while MIGRA was running, so it was not converted. Make "
             "sure no other program uses it and start MIGRA again.";
  }
  return {};
}

}  // namespace migra
