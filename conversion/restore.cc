#include "conversion/restore.h"

#include <optional>
#include <string>

#include "conversion/backup.h"
#include "conversion/data_directory.h"
#include "conversion/layouts.h"
#include "runtime/error_table.h"
#include "runtime/host_errors.h"
#include "runtime/termination.h"

namespace migra {

namespace {

[[noreturn]] void refuse(Runtime& rt, std::string why) {
  rt.outcome = "restore refused: " + std::move(why) + " Nothing was changed.";
  end_program(kRestoreRefusedStatus);
}

bool ambiguous(FileService& files, const Text& name) {
  const Result<bool> more = files.name_is_ambiguous(name);
  return more.ok() && more.value();
}

}  // namespace

void run_restore(Runtime& rt) {
  FileService& files = rt.files;
  if (std::string refusal = check_directory_argument(rt); !refusal.empty()) {
    rt.outcome = std::move(refusal);
    end_program(kNoSuchDirectoryStatus);
  }
  if (const int entered = enter_configured_directory(rt)) {
    refuse(rt, "the directory cannot be entered, " + error_named(entered) + ".");
  }
  // The lock's removal of what a killed run left and the looks before the
  // data file is replaced read one listing of the directory.
  DirectoryLook look(rt.directories);
  try {
    rt.directories.lock_current_directory();
  } catch (const RuntimeError& e) {
    refuse(rt, "another run of MIGRA or another program is using this directory (" +
                   error_named(e.number()) + "); let it end, then try again.");
  }
  if (ambiguous(files, kBackupFileName)) {
    refuse(rt,
           "this directory holds more than one KIVOTA.OLD, in names that differ only in "
           "case; keep the one to put back and move the others away.");
  }
  if (ambiguous(files, kDataFileName)) {
    refuse(rt,
           "this directory holds more than one KIVOTA.DAT, in names that differ only in "
           "case; keep one and move the others away.");
  }

  const FileLook backup = files.look_at_file(kBackupFileName);
  if (backup.found == FileLook::Found::kMissing) {
    refuse(rt, "there is no KIVOTA.OLD here to put back.");
  }
  if (backup.found == FileLook::Found::kUnreadable) {
    refuse(rt, "KIVOTA.OLD cannot be read (" +
                   error_named(error_number(backup.error, HostCall::kOpenForReading)) + ").");
  }
  const LineSurvey survey = survey_lines(files, backup.bytes);
  if (!survey.complete || survey.in_v11_layout() || survey.first_long != 0) {
    refuse(rt, "KIVOTA.OLD is not in the version 1.0 layout, so it is no backup that MIGRA made.");
  }

  const FileLook data = files.look_at_file(kDataFileName);
  if (data.found == FileLook::Found::kUnreadable) {
    refuse(rt, "KIVOTA.DAT cannot be read (" +
                   error_named(error_number(data.error, HostCall::kOpenForReading)) + ").");
  }
  if (data.found == FileLook::Found::kRead) {
    if (data.bytes == backup.bytes) {
      rt.outcome = "nothing to restore: KIVOTA.DAT already holds what KIVOTA.OLD holds";
      end_program();
    }
    const std::optional<Bytes> expected = conversion_of(files, backup.bytes);
    if (!expected || data.bytes != *expected) {
      refuse(rt,
             "KIVOTA.DAT is not the conversion of KIVOTA.OLD: it has changed since MIGRA "
             "converted it, and putting KIVOTA.OLD back would lose that work. To keep it, "
             "copy KIVOTA.DAT somewhere safe first; to put the backup back anyway, move "
             "KIVOTA.DAT away and run --restore again.");
    }
  }

  // Under the data file's own name, or KIVOTA.DAT where there is none; and
  // only while the data file is still what was looked at, which is read once
  // more just before the new file takes its place: where no lock holds, an
  // edit made meanwhile is not lost.
  look.end();
  bool unchanged = true;
  const bool replaced = files.replace_whole(kDataFileName, backup.bytes, [&] {
    const FileLook now = files.look_at_file(kDataFileName);
    unchanged = now.found == data.found && now.bytes == data.bytes;
    return unchanged;
  });
  if (!unchanged) {
    refuse(rt, "KIVOTA.DAT changed while MIGRA was putting the backup back.");
  }
  if (!replaced) {
    refuse(rt,
           "KIVOTA.DAT could not be written: check that the directory can be written and "
           "the disk has room.");
  }
  rt.outcome = "restored: KIVOTA.DAT holds KIVOTA.OLD's " + std::to_string(survey.lines) +
               (survey.lines == 1 ? " line" : " lines") +
               " again; KIVOTA.OLD is kept, so MIGRA can convert it again";
  end_program();
}

}  // namespace migra
