#include "conversion/restore.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "conversion/backup.h"
#include "conversion/data_directory.h"
#include "conversion/data_file_lock.h"
#include "conversion/spelling.h"
#include "conversion/layouts.h"
#include "runtime/error_table.h"
#include "runtime/termination.h"

namespace migra {

namespace {

// A share's client may show a file as it was a moment before (sshfs keeps
// what it knew of a file, its size too, for a while): a change is a reason to
// refuse only once it is still there after a few more inspections, a short wait
// apart. A change that lasts is refused about a second later.
[[noreturn]] void refuse(Runtime& rt, std::string why) {
  rt.outcome = "restore refused: " + std::move(why) + " Nothing was changed.";
  end_program(kRestoreRefusedStatus);
}

bool ambiguous(InspectionService& inspection, const Text& name) {
  const Result<bool> more = inspection.name_is_ambiguous(name);
  return more.ok() && more.value();
}

// Whether the bytes hold nothing but line ends and end-of-data bytes (0x1A):
// not one character of a line, so nothing to put back.
bool holds_no_data(const Bytes& bytes) {
  return bytes.find_first_not_of("\r\n\x1A") == Bytes::npos;
}

// What one inspection of KIVOTA.OLD and KIVOTA.DAT finds.
struct Finding {
  FileInspection backup;
  FileInspection data;
  int16_t lines = 0;           // KIVOTA.OLD's
  std::string refusal;         // why nothing may be put back; empty: it may
  bool changed = false;        // refused for a data file that is not the backup's conversion
  bool nothing_to_do = false;  // KIVOTA.DAT holds KIVOTA.OLD's bytes already
};

Finding inspect_both(Runtime& rt) {
  FileService& files = rt.files;
  InspectionService& inspection = rt.inspection;
  Finding found;
  found.backup = inspection.inspect(kBackupFileName);
  const FileInspection& backup = found.backup;
  if (backup.found == FileInspection::Found::kMissing) {
    found.refusal = "there is no KIVOTA.OLD here to put back.";
    return found;
  }
  if (backup.found == FileInspection::Found::kUnreadable) {
    found.refusal =
        "KIVOTA.OLD cannot be read (" + error_named(InspectionService::read_error(backup)) + ").";
    return found;
  }
  if (backup.bytes.empty()) {
    found.refusal = "KIVOTA.OLD is empty: it holds no data to put back.";
    return found;
  }
  if (holds_no_data(backup.bytes)) {
    found.refusal =
        "KIVOTA.OLD holds no data to put back: only line ends or end-of-data bytes (0x1A), not "
        "one character of a line.";
    return found;
  }
  // A backup whose lines end in LF alone was converted with --lf, the only
  // way such a file converts: it is read as --lf reads it.
  files.set_lf_ends_lines(files.lf_ends_lines() || has_lf_line_ends_only(backup.bytes));
  const LineSurvey survey = survey_lines(inspection, backup.bytes);
  if (!survey.complete || survey.in_v11_layout() || survey.first_long != 0) {
    found.refusal =
        "KIVOTA.OLD is not in the version 1.0 layout, so it is no backup that MIGRA made.";
    return found;
  }
  found.lines = survey.lines;

  found.data = inspection.inspect(kDataFileName);
  const FileInspection& data = found.data;
  if (data.found == FileInspection::Found::kUnreadable) {
    found.refusal =
        "KIVOTA.DAT cannot be read (" + error_named(InspectionService::read_error(data)) + ").";
    return found;
  }
  if (data.found == FileInspection::Found::kRead) {
    if (data.bytes == backup.bytes) {
      found.nothing_to_do = true;
      return found;
    }
    const std::optional<Bytes> expected = conversion_of(inspection, backup.bytes);
    if (!expected || data.bytes != *expected) {
      // Done as told, the advice keeps both: the moved file holds the work,
      // KIVOTA.OLD stays, and only then is the backup put back.
      found.changed = true;
      found.refusal =
          "KIVOTA.DAT is not the conversion of KIVOTA.OLD, nor a copy of it: it was changed "
          "after MIGRA converted it, or it holds other data, and putting KIVOTA.OLD back would "
          "lose what it holds. To put the backup back anyway, first move KIVOTA.DAT to another "
          "folder, where it is kept as it is, then run --restore again.";
    }
  }
  return found;
}

void restore_backup(Runtime& rt) {
  InspectionService& inspection = rt.inspection;
  if (std::string refusal = enter_directory_argument(rt); !refusal.empty()) {
    rt.outcome = std::move(refusal);
    end_program(kNoSuchDirectoryStatus);
  }
  if (const int entered = enter_configured_directory(rt)) {
    refuse(rt, "the folder cannot be entered, " + error_named(entered) + ".");
  }
  // The lock's removal of what a killed run left and the inspections before the
  // data file is replaced read one listing of the directory.
  ListingsHold hold(rt.directories);
  try {
    lock_data_directory(rt);
  } catch (const LockRefused&) {
    // The outcome names who holds the lock.
    end_program(kRestoreRefusedStatus);
  }
  if (ambiguous(inspection, kBackupFileName)) {
    refuse(rt,
           "this folder holds more than one KIVOTA.OLD, in names that differ only in "
           "case; keep the one to put back and move the others away.");
  }
  if (ambiguous(inspection, kDataFileName)) {
    refuse(rt,
           "this folder holds more than one KIVOTA.DAT, in names that differ only in "
           "case; keep one and move the others away.");
  }

  Finding found = inspect_both(rt);
  if (found.changed) {
    // Each inspection again lists the directory afresh.
    hold.end();
    change_lasts([&] {
      found = inspect_both(rt);
      return found.changed;
    });
  }
  if (!found.refusal.empty()) refuse(rt, found.refusal);
  if (found.nothing_to_do) {
    rt.outcome = "nothing to restore: KIVOTA.DAT already holds what KIVOTA.OLD holds";
    end_program();
  }

  // Under the data file's own name, or KIVOTA.DAT where there is none; and
  // only while the data file is still what was inspected, which is read once
  // more (and again, as above, where it differs) just before the new file
  // takes its place: where no lock holds, an edit made meanwhile is not lost.
  hold.end();
  const FileInspection& data = found.data;
  const auto differs = [&] {
    const FileInspection now = inspection.inspect(kDataFileName);
    return now.found != data.found || now.bytes != data.bytes;
  };
  bool unchanged = true;
  const bool replaced = inspection.replace_whole(kDataFileName, found.backup.bytes, [&] {
    unchanged = !differs() || !change_lasts(differs);
    return unchanged;
  });
  if (!unchanged) {
    refuse(rt, "KIVOTA.DAT changed while MIGRA was putting the backup back.");
  }
  if (!replaced) {
    // Most failures leave the data file as it was; one reported after the
    // new file took its place (a directory that could not be synced) does
    // not, and is not told as if nothing had changed.
    const FileInspection now = inspection.inspect(kDataFileName);
    if (now.found == data.found && now.bytes == data.bytes) {
      refuse(rt,
             "KIVOTA.DAT could not be written: check that the folder can be written and "
             "the disk has room.");
    }
    rt.outcome = now.found == FileInspection::Found::kRead && now.bytes == found.backup.bytes
                     ? "restore not confirmed: KIVOTA.DAT holds KIVOTA.OLD's bytes now, but the "
                       "disk reported an error as they took its place, so it may not keep them."
                     : "restore not confirmed: the disk reported an error as KIVOTA.OLD's bytes "
                       "were put in KIVOTA.DAT's place, and KIVOTA.DAT no longer reads as it was.";
    rt.outcome += " Check the disk, then run --restore again. KIVOTA.OLD is kept.";
    end_program(kRestoreRefusedStatus);
  }
  rt.outcome = "restored: KIVOTA.DAT holds KIVOTA.OLD's " + std::to_string(found.lines) +
               (found.lines == 1 ? " line" : " lines") +
               " again; KIVOTA.OLD is kept, so MIGRA can convert it again";
  end_program();
}

}  // namespace

void run_restore(Runtime& rt) {
  // Every end names the files as the directory spells them.
  try {
    restore_backup(rt);
  } catch (const ProgramEnd&) {
    rt.outcome = spelled_for_user(rt, std::move(rt.outcome));
    throw;
  }
}

}  // namespace migra
