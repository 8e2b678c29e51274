#include "conversion/backup.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <optional>
#include <string_view>

#include "conversion/layouts.h"

namespace migra {

namespace {

constexpr char kBlank = ' ';
constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kEndOfData = 0x1A;

// Whether the line holds anything but blanks past the last v1.0 column.
bool has_text_past_last_column(const Bytes& line) {
  if (line.size() <= static_cast<size_t>(kLineWidthV10)) return false;
  return std::any_of(line.begin() + kLineWidthV10, line.end(), [](char c) { return c != kBlank; });
}

// Whether a line too long to be read is v1.0 lines ended by LF alone: it
// holds an LF, and no part of it between LFs is longer than a v1.0 line.
bool is_lines_ended_by_lf(std::string_view line) {
  size_t start = 0;
  for (size_t lf = line.find(kLf); lf != std::string_view::npos; lf = line.find(kLf, start)) {
    if (lf - start > static_cast<size_t>(kLineWidthV10)) return false;
    start = lf + 1;
  }
  return start > 0;
}

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// Whether `part` is the start of `whole` that ends inside a line of it: a
// copy cut short, not a file of fewer lines.
bool is_copy_cut_short(const Bytes& part, const Bytes& whole) {
  return part.size() < whole.size() && is_prefix(part, whole) && part.back() != kLf &&
         part.back() != kCr;
}

// Where the byte at `at` stands: the bytes before it framed as the file
// service frames them, with an ordinary byte in its place, which ends the last
// line read. Those bytes hold no NUL and no 0x1A.
BytePlace place_of(const InspectionService& inspection, const Bytes& bytes, size_t at) {
  Bytes before = bytes.substr(0, at);
  before += 'x';
  Strings own;
  BytePlace place;
  try {
    LineReader reader = inspection.read_lines(before, own);
    while (!reader.at_end()) {
      place.column = reader.skim_line().size();
      ++place.line;
    }
  } catch (const RuntimeError&) {
    return {};
  }
  return place;
}

// The first byte that the reading would lose, as LineSurvey::lost tells it.
void find_lost_bytes(const InspectionService& inspection, const Bytes& bytes, LineSurvey& survey) {
  const size_t nul = bytes.find('\0');
  const size_t end = bytes.find(kEndOfData);
  if (nul < end) {
    survey.lost = LineSurvey::Lost::kNulByte;
    survey.lost_at = place_of(inspection, bytes, nul);
    return;
  }
  if (end == Bytes::npos) return;
  const std::string_view after = std::string_view(bytes).substr(end + 1);
  if (after.find_first_not_of("\x1A\r\n") == std::string_view::npos) return;
  survey.lost = LineSurvey::Lost::kDataAfterEndOfData;
  survey.lost_at = place_of(inspection, bytes, end);
}

// The lines as LineSurvey tells them.
void frame_lines(const InspectionService& inspection, const Bytes& bytes, LineSurvey& survey) {
  Strings own;
  try {
    LineReader reader = inspection.read_lines(bytes, own);
    while (!reader.at_end()) {
      const Bytes& line = reader.skim_line();
      // Past the record table's size only the v1.1 layout is looked for: a
      // file that is wholly in it is converted already, however long; any
      // other stops the load with error 9, as it always has.
      if (survey.lines == kRecordSlots) {
        if (line.size() != static_cast<size_t>(kLineWidthV11)) return;
        continue;
      }
      // A line longer than a text can hold stops the load with its error, as
      // it always has, unless it is lines ended by LF alone, which have a
      // refusal of their own.
      if (line.size() >= static_cast<size_t>(Text::kMaxLength) && !is_lines_ended_by_lf(line)) {
        return;
      }
      ++survey.lines;
      if (line.size() == static_cast<size_t>(kLineWidthV11)) {
        if (survey.first_v11 == 0) survey.first_v11 = survey.lines;
      } else {
        survey.all_v11 = false;
        if (survey.first_other == 0) survey.first_other = survey.lines;
      }
      if (survey.first_long == 0 && has_text_past_last_column(line)) {
        survey.first_long = survey.lines;
        survey.long_holds_lf = line.find(kLf) != Bytes::npos;
      }
    }
  } catch (const RuntimeError&) {
    return;
  }
  survey.complete = true;
}

// A name that cannot be looked up is not ambiguous, unless the disk said why.
bool ambiguous_or_device_error(InspectionService& inspection, const Text& name,
                               bool& device_error) {
  const Result<bool> ambiguous = inspection.name_is_ambiguous(name);
  if (!ambiguous.ok()) device_error = is_device_error(ambiguous.error());
  return ambiguous.ok() && ambiguous.value();
}

}  // namespace

bool has_lf_line_ends_only(std::string_view bytes) {
  const std::string_view data = bytes.substr(0, bytes.find(kEndOfData));
  return data.find(kCr) == std::string_view::npos && is_lines_ended_by_lf(data);
}

LineSurvey survey_lines(const InspectionService& inspection, const Bytes& bytes) {
  LineSurvey survey;
  find_lost_bytes(inspection, bytes, survey);
  frame_lines(inspection, bytes, survey);
  return survey;
}

std::optional<Bytes> conversion_of(const InspectionService& inspection, const Bytes& bytes) {
  // One line at a time, in string spaces of its own: the result does not
  // depend on the room a run had, and the run's spaces stay as they were.
  // The module space has the lifted ceiling, as a --large run has: a line as
  // long as a text can hold, beside its copy that the conversion takes, fits
  // only there, and such a line converts in a --large run.
  Strings own(StringSpace::kLargeCeiling);
  ErrorState errors;
  Bytes converted;
  try {
    TextVariable line(own.module);
    ConversionTexts work(own.module);
    LineReader reader = inspection.read_lines(bytes, own);
    while (!reader.at_end()) {
      reader.read_line(line);
      converted += convert_line(line.value(), work, own, errors).bytes();
      converted += "\r\n";
    }
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  return converted;
}

bool change_lasts(const std::function<bool()>& changed) {
  for (int again = 0; again < kInspectionsAgain; ++again) {
    std::this_thread::sleep_for(kWaitBeforeInspectingAgain);
    if (!changed()) return false;
  }
  return true;
}

Refusal BackupPromise::before_backup() {
  // A share's client may show a file as it was a moment before (a size it
  // knew, which cuts the read short): a backup that seems to hold other data
  // is inspected again before that stands.
  if (inspect_before_backup() == Refusal::kBackupHoldsOtherData) {
    change_lasts([&] { return inspect_before_backup() == Refusal::kBackupHoldsOtherData; });
  }
  return refusal_;
}

Refusal BackupPromise::inspect_before_backup() {
  bool device_error = false;
  if (ambiguous_or_device_error(inspection_, kDataFileName, device_error)) {
    return refusal_ = Refusal::kDataFileNameAmbiguous;
  }
  if (ambiguous_or_device_error(inspection_, kBackupFileName, device_error)) {
    return refusal_ = Refusal::kBackupNameAmbiguous;
  }
  if (device_error) return refusal_ = Refusal::kDirectoryUnreadable;

  inspected_ = inspection_.inspect(kDataFileName);
  if (inspected_.found != FileInspection::Found::kRead) return refusal_ = Refusal::kNone;
  survey_ = survey_lines(inspection_, inspected_.bytes);
  // Bytes that the reading would drop or never reach are data that the new
  // file would lack, in a file of either layout.
  if (survey_.lost != LineSurvey::Lost::kNothing) {
    place_ = survey_.lost_at;
    return refusal_ = survey_.lost == LineSurvey::Lost::kNulByte ? Refusal::kNulByte
                                                                 : Refusal::kDataAfterEndOfData;
  }
  if (already_converted()) return refusal_ = Refusal::kNone;

  inspection_.inspect(kBackupFileName, backup_now_);
  const FileInspection& backup = backup_now_;
  if (backup.found == FileInspection::Found::kUnreadable) {
    // Say what is there, where it can be told.
    const Result<EntryKind> kind = inspection_.entry_kind(kBackupFileName);
    if (kind.ok() && kind.value().type == EntryKind::Type::kDirectory) {
      return refusal_ = Refusal::kBackupIsDirectory;
    }
    if (kind.ok() && kind.value().type == EntryKind::Type::kDevice) {
      return refusal_ = Refusal::kBackupIsDevice;
    }
    if (is_device_error(backup.error) || (!kind.ok() && is_device_error(kind.error()))) {
      return refusal_ = Refusal::kDirectoryUnreadable;
    }
    if (!kind.ok() || kind.value().type != EntryKind::Type::kMissing) {
      return refusal_ = Refusal::kBackupUnreadable;
    }
  } else if (backup.found == FileInspection::Found::kRead &&
             backup.identity == inspected_.identity) {
    // A link to the data file reads back its bytes, but an interpreter that
    // copies through the link would empty the data file.
    linked_ = linked_by();
    return refusal_ = Refusal::kBackupIsDataFile;
  } else if (backup.found == FileInspection::Found::kRead && !backup.bytes.empty() &&
             backup.bytes != inspected_.bytes &&
             !is_copy_cut_short(backup.bytes, inspected_.bytes)) {
    // An empty one holds nothing to lose, nor does a copy of the data file
    // that stopped inside a line (on a full disk): every byte of it is in the
    // data file. One that ends with a line may be an older file's backup.
    return refusal_ = Refusal::kBackupHoldsOtherData;
  }
  // With LF read as a line end (--lf) such lines are lines.
  if (!inspection_.lf_ends_lines() && ((survey_.first_long != 0 && survey_.long_holds_lf) ||
                                       has_lf_line_ends_only(inspected_.bytes))) {
    return refusal_ = Refusal::kLineEndsInLfAlone;
  }
  if (survey_.first_long != 0) {
    line_ = survey_.first_long;
    return refusal_ = Refusal::kTextPastLastColumn;
  }
  // No version 1.0 line is 270 characters long, the length of every
  // converted line (whose blanks past column 242 are the end of a short last
  // field): such a line beside others of other lengths is most likely a
  // converted line, which a second conversion would scramble.
  if (survey_.partly_v11()) {
    line_ = survey_.first_v11;
    other_line_ = survey_.first_other;
    return refusal_ = Refusal::kPartlyConverted;
  }
  return refusal_ = Refusal::kNone;
}

BackupPromise::Linked BackupPromise::linked_by() const {
  const Result<EntryKind> data = inspection_.entry_kind(kDataFileName);
  const Result<EntryKind> backup = inspection_.entry_kind(kBackupFileName);
  if (!data.ok() || !backup.ok()) return Linked::kUnknown;
  if (data.value().link && backup.value().link) return Linked::kBothAreLinks;
  if (data.value().link) return Linked::kDataIsLink;
  if (backup.value().link) return Linked::kBackupIsLink;
  // Two names of one file only where the host says it has more than one:
  // a host may not show a symbolic link as one (Wine a Unix one), and then
  // either name may be the only name of the data.
  if (data.value().names >= 2 && backup.value().names >= 2) return Linked::kHardLinks;
  return Linked::kUnknown;
}

Bytes& BackupPromise::load_copy() {
  Bytes& copy = data_now_.bytes;
  copy.clear();
  // Room for the bytes inspected and the byte more that a whole-file read
  // asks for, to find the end.
  copy.reserve(inspected_.bytes.size() + 1);
  return copy;
}

Refusal BackupPromise::after_backup() {
  // The load read what was inspected: all of it, or the part up to the end
  // of the data that the load stopped at. This comes before anything is
  // decided from the load. What the load read stands for the data file as it
  // is now: it is not read again until just before the replacement.
  // A data file that could not be read when it was inspected (another
  // program held it) but was read by the load: what the backup holds was
  // never checked against what was inspected.
  if (inspected_.found == FileInspection::Found::kUnreadable) {
    return refusal_ = Refusal::kDataFileUnreadableFirst;
  }
  if (inspected_.found != FileInspection::Found::kRead) return refusal_ = Refusal::kDataFileChanged;
  const Bytes& inspected = inspected_.bytes;
  const Bytes& loaded = data_now_.bytes;
  const bool whole = loaded == inspected;
  const bool up_to_end_of_data = loaded.size() < inspected.size() && is_prefix(loaded, inspected) &&
                                 loaded.find(kEndOfData) != Bytes::npos;
  backup_made_ = true;
  inspection_.inspect(kBackupFileName, backup_now_);
  if (!(whole || up_to_end_of_data)) {
    FileInspection as_loaded = inspected_;
    as_loaded.bytes = loaded;
    put_back_if_only_copy(as_loaded, backup_now_);
    return refusal_ = Refusal::kDataFileChanged;
  }
  refusal_ = check_backup(backup_now_, inspected_.identity);
  if (refusal_ == Refusal::kBackupIsDataFile) linked_ = linked_by();
  return refusal_;
}

Refusal BackupPromise::before_replacing() {
  inspection_.inspect(kDataFileName, data_now_);
  inspection_.inspect(kBackupFileName, backup_now_);
  const FileInspection& data = data_now_;
  const FileInspection& backup = backup_now_;
  put_back_if_only_copy(data, backup);
  if (data.found == FileInspection::Found::kUnreadable && is_device_error(data.error)) {
    return refusal_ = Refusal::kDataFileUnreadableNow;
  }
  // An interpreter may have written through a link named KIVOTA.OLD; another
  // run, where no lock holds, may have converted it; a user may have edited
  // it while the new file was written.
  if (data.found != FileInspection::Found::kRead || data.bytes != inspected_.bytes) {
    return refusal_ = Refusal::kDataFileChanged;
  }
  refusal_ = check_backup(backup, data.identity);
  if (refusal_ == Refusal::kBackupIsDataFile) linked_ = linked_by();
  return refusal_;
}

Refusal BackupPromise::check_backup(const FileInspection& backup, const FileIdentity& data) {
  // A copy that stopped short, or never began, on a disk without the room
  // for the rest: the disk is full, whatever the interpreter said.
  const bool short_copy =
      backup.found == FileInspection::Found::kMissing ||
      (backup.found == FileInspection::Found::kRead &&
       backup.bytes.size() < inspected_.bytes.size() && is_prefix(backup.bytes, inspected_.bytes));
  if (short_copy) {
    const Result<uint64_t> free = inspection_.free_space(kBackupFileName);
    const uint64_t rest = inspected_.bytes.size() - backup.bytes.size();
    if (free.ok() && free.value() < rest) {
      const std::optional<Bytes> converted = conversion_of(inspection_, inspected_.bytes);
      room_needed_ = inspected_.bytes.size() + (converted ? converted->size() : 0);
      room_free_ = free.value() + backup.bytes.size();
      return Refusal::kBackupDiskFull;
    }
  }
  switch (backup.found) {
    case FileInspection::Found::kMissing:
      return Refusal::kBackupNotMade;
    case FileInspection::Found::kUnreadable:
      return Refusal::kBackupUnreadableNow;
    case FileInspection::Found::kRead:
      break;
  }
  // The file that the replacement is to take the place of.
  if (backup.identity == data) return Refusal::kBackupIsDataFile;
  if (backup.bytes != inspected_.bytes) return Refusal::kBackupNotCopy;
  return Refusal::kNone;
}

void BackupPromise::put_back_if_only_copy(const FileInspection& data,
                                          const FileInspection& backup) {
  const Bytes& inspected = inspected_.bytes;
  const bool data_holds_them =
      data.found == FileInspection::Found::kRead && data.bytes == inspected;
  const bool backup_holds_them =
      backup.found == FileInspection::Found::kRead && backup.bytes == inspected;
  if (data_holds_them || backup_holds_them || backup.found == FileInspection::Found::kUnreadable)
    return;
  // Only a file of its own, or none, is replaced: never a link, whose
  // replacement would write through it.
  const Result<EntryKind> kind = inspection_.entry_kind(kBackupFileName);
  if (!kind.ok() || kind.value().link) return;
  if (kind.value().type != EntryKind::Type::kFile &&
      kind.value().type != EntryKind::Type::kMissing) {
    return;
  }
  if (backup.found == FileInspection::Found::kRead) {
    // A hard link to the data file is no reason to stay: the put-back
    // replaces the name, never what it links to. (Nor is an identity a sure
    // sign of one: the number of a file that another run replaced is given
    // to the next new file.)
    const bool data_read = data.found == FileInspection::Found::kRead;
    // What it holds now must be nothing, or a copy, whole or in part, of the
    // old bytes or of the data file as it is now: then nothing is lost. What
    // else it holds may be the only copy of other data, another run's backup.
    // The conversion of the old bytes is made again from them at will: a
    // copy of what another run made of them, whatever a stale read of the
    // data file (a share's cache) showed.
    const bool replaceable =
        backup.bytes.empty() || is_prefix(backup.bytes, inspected) ||
        (data_read && is_prefix(backup.bytes, data.bytes)) ||
        is_prefix(backup.bytes, conversion_of(inspection_, inspected).value_or(""));
    if (!replaceable) return;
  }
  put_back_ = inspection_.replace_whole(kBackupFileName, inspected) || put_back_;
}

std::string BackupPromise::refusal_text() const {
  const std::string sentence = refusal_sentence();
  if (!put_back_ || sentence.empty()) return sentence;
  return sentence + " KIVOTA.OLD holds KIVOTA.DAT as it was when MIGRA started.";
}

std::string BackupPromise::linked_sentence() const {
  // Each says which name to take away: never the only one that holds the data.
  switch (linked_) {
    case Linked::kBackupIsLink:
      return "KIVOTA.OLD is only a link to KIVOTA.DAT, which holds the data, so it is no "
             "backup. Remove the link KIVOTA.OLD and start MIGRA again.";
    case Linked::kDataIsLink:
      return "KIVOTA.DAT is only a link to KIVOTA.OLD, which holds the data, so KIVOTA.OLD "
             "can be no backup. Remove the link KIVOTA.DAT (not KIVOTA.OLD), copy KIVOTA.OLD "
             "to KIVOTA.DAT and start MIGRA again.";
    case Linked::kBothAreLinks:
      return "KIVOTA.DAT and KIVOTA.OLD are both links to one file, which holds the data, so "
             "KIVOTA.OLD is no backup. Remove the link KIVOTA.OLD and start MIGRA again.";
    case Linked::kHardLinks:
      return "KIVOTA.DAT and KIVOTA.OLD are two names of one file (hard links), so KIVOTA.OLD "
             "is no backup. Remove the name KIVOTA.OLD (KIVOTA.DAT keeps the data) and start "
             "MIGRA again.";
    case Linked::kUnknown:
      break;
  }
  return "KIVOTA.OLD is KIVOTA.DAT itself, through a link, so it is no backup, and which of "
         "the two names is the link could not be told. Copy KIVOTA.DAT to a file of another "
         "name; once the copy holds the data, remove both names, give the copy the name "
         "KIVOTA.DAT and start MIGRA again.";
}

std::string BackupPromise::refusal_sentence() const {
  switch (refusal_) {
    case Refusal::kNone:
      break;
    case Refusal::kDataFileNameAmbiguous:
      return "This folder holds more than one KIVOTA.DAT, in names that differ only in "
             "case. Keep one, move the others away and start MIGRA again. Nothing was changed.";
    case Refusal::kBackupNameAmbiguous:
      return "This folder holds more than one KIVOTA.OLD, in names that differ only in "
             "case. Move them away and start MIGRA again. Nothing was changed.";
    case Refusal::kBackupHoldsOtherData:
      return "KIVOTA.OLD already holds other data. Move it away and start MIGRA again. "
             "Nothing was changed.";
    case Refusal::kDirectoryUnreadable:
      return "The disk or network share reported an error while MIGRA looked at KIVOTA.DAT "
             "and KIVOTA.OLD. Check it and start MIGRA again. Nothing was changed.";
    case Refusal::kBackupUnreadable:
      return "KIVOTA.OLD already exists and cannot be read. Move it away and start MIGRA "
             "again. Nothing was changed.";
    case Refusal::kBackupIsDirectory:
      return "KIVOTA.OLD is a folder, where MIGRA makes its backup. Move it away and "
             "start MIGRA again. Nothing was changed.";
    case Refusal::kBackupIsDevice:
      return "KIVOTA.OLD is a device or a pipe, not a file, where MIGRA makes its backup. "
             "Remove it and start MIGRA again. Nothing was changed.";
    case Refusal::kLineEndsInLfAlone:
      return "The lines of KIVOTA.DAT end in LF alone, where a version 1.0 file has CR LF "
             "(it was saved on Linux or a Mac, perhaps). Start MIGRA again with --lf, which "
             "reads such lines as lines and converts them; the backup keeps the file as it is. "
             "Nothing was changed.";
    case Refusal::kTextPastLastColumn:
      return "Line " + std::to_string(line_) +
             " of KIVOTA.DAT has text past column 242, which the conversion would drop: "
             "it is not a version 1.0 line (a line is 242 characters; it may have been edited "
             "or converted already). Look at that line in a text editor that shows the "
             "column, from column 243 on. Nothing was changed.";
    case Refusal::kBackupNotMade:
      return "The backup KIVOTA.OLD was not made, so KIVOTA.DAT was not converted. Make sure "
             "the folder can be written and the disk has room, and that COMSPEC, if it is "
             "set, names a command interpreter that can copy files, then start MIGRA again.";
    case Refusal::kBackupNotCopy:
      return "KIVOTA.OLD is not an exact copy of KIVOTA.DAT, so KIVOTA.DAT was not converted. "
             "Check the disk and the command interpreter (COMSPEC), move KIVOTA.OLD away "
             "and start MIGRA again.";
    case Refusal::kBackupIsDataFile:
      return linked_sentence() +
             (backup_made_ ? " KIVOTA.DAT was not converted." : " Nothing was changed.");
    case Refusal::kNulByte:
      return "Line " + std::to_string(place_.line) +
             " of KIVOTA.DAT holds a NUL byte (code 0) in column " + std::to_string(place_.column) +
             ", which reading the file drops: the rest of that line would move one column to the "
             "left. Put a blank or the character meant in its place, in an editor that shows "
             "such bytes, and start MIGRA again. Nothing was changed.";
    case Refusal::kDataAfterEndOfData:
      return "Line " + std::to_string(place_.line) +
             " of KIVOTA.DAT holds an end-of-file mark (Ctrl-Z, code 26) in column " +
             std::to_string(place_.column) +
             ", and more data after it, which reading the file never reaches: the conversion "
             "would leave that data out. Look at the file from there in an editor that shows "
             "such bytes: remove the mark where what follows it belongs to the data, or else "
             "move what follows it to a file of its own; then start MIGRA again. Nothing was "
             "changed.";
    case Refusal::kPartlyConverted:
      return "Line " + std::to_string(line_) +
             " of KIVOTA.DAT is 270 characters long, as a converted line is; line " +
             std::to_string(other_line_) +
             " is not: KIVOTA.DAT may have been converted already. Look at those lines in a "
             "text editor that shows the column (a version 1.0 line is 242 characters long). "
             "Nothing was changed.";
    case Refusal::kBackupUnreadableNow:
      return "KIVOTA.OLD could not be read back, so KIVOTA.DAT was not converted. Check "
             "the disk and start MIGRA again.";
    case Refusal::kDataFileChanged:
      return "KIVOTA.DAT changed while MIGRA was running, so it was not converted. Make "
             "sure no other program uses it and start MIGRA again.";
    case Refusal::kDataFileUnreadableNow:
      return "KIVOTA.DAT could not be read again: the disk or network share reported an "
             "error, so it was not converted. Check it and start MIGRA again.";
    case Refusal::kBackupDiskFull:
      return "The disk is full: the backup KIVOTA.OLD could not be made whole, so KIVOTA.DAT "
             "was not converted. The backup and the new KIVOTA.DAT need " +
             std::to_string(room_needed_) + " bytes, and the disk has " +
             std::to_string(room_free_) +
             " for them. Make room on the disk and start MIGRA again (it replaces the part of "
             "KIVOTA.OLD that was made).";
    case Refusal::kDataFileUnreadableFirst:
      return "KIVOTA.DAT could not be read when MIGRA first looked at it (another program may "
             "have held it), so it was not converted. Make sure no other program uses it and "
             "start MIGRA again.";
  }
  return {};
}

}  // namespace migra
