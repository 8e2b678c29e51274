#include "conversion/run.h"

#include <array>
#include <optional>
#include <string>

#include "conversion/addresses.h"
#include "conversion/backup.h"
#include "conversion/data_directory.h"
#include "conversion/data_file_lock.h"
#include "conversion/spelling.h"
#include "conversion/hints.h"
#include "conversion/layouts.h"
#include "conversion/record_table.h"
#include "conversion/wrapping.h"
#include "runtime/command.h"
#include "runtime/error_table.h"
#include "runtime/raising.h"
#include "runtime/termination.h"

namespace migra {

namespace {

constexpr int16_t kFileNumber = 1;
constexpr int16_t kProgressRow = 10;
constexpr int16_t kProgressColumn = 20;

const Text kBackupCommand("copy kivota.dat kivota.OLD");
const std::string kAlreadyConvertedText =
    "KIVOTA.DAT is already in the version 1.1 layout. Nothing was changed.";

constexpr std::array<std::string_view, 8> kIntroduction = {
    "",
    "   This program will convert the Kivota v1.0 data files to",
    "   The new Version 1.1 data files",
    "",
    "   Enter a Y to continue- any other key will exit",
    "",
    "Your old data file will be copied to KIVOTA.OLD",
    "",
};

// How the conversion of the data file ended, when the user answered Y.
enum class Outcome { kConverted, kAlreadyConverted, kRefused };

// A sentence that MIGRA adds to the screen: on the screen in rows broken at
// blanks, so that no word is split at the screen's edge (a row one short of
// the width, which leaves the cursor on that row); redirected, as one line.
void print_sentence(Console& console, const std::string& sentence) {
  if (console.output_redirected()) {
    console.print_line(Text(sentence));
    return;
  }
  for (const std::string& row : wrap_words(sentence, static_cast<size_t>(console.columns() - 1))) {
    console.print_line(Text(row));
  }
}

void convert_on_screen(Runtime& rt) {
  Console& console = rt.console;
  FileService& files = rt.files;
  Strings& strings = rt.strings;
  ModuleTexts texts(strings.module);

  // A directory named on the command line that cannot be entered ends the
  // start before anything is shown: the run never works in another one.
  if (std::string refusal = enter_directory_argument(rt); !refusal.empty()) {
    rt.outcome = std::move(refusal);
    end_program(kNoSuchDirectoryStatus);
  }

  at(rt.errors, Statement::kClearScreen);
  console.clear_screen();
  at(rt.errors, Statement::kIntroduction);
  for (std::string_view line : kIntroduction) console.print_line(Text(line));

  rt.outcome = "left unchanged (no key was read)";
  at(rt.errors, Statement::kPollKey);
  do {
    assign(texts.key, strings.hold(console.poll_key()));
  } while (texts.key.value().empty());

  // The whole conversion, left at the first point where the data file turns
  // out to be converted already, or where going on could lose the only copy
  // of its old data. A converted file is neither backed up nor rewritten: the
  // backup would overwrite the only copy of the old data, and a second
  // conversion would move text between the fields of every line.
  BackupPromise promise(rt.inspection);
  auto convert_data_file = [&]() -> Outcome {
    at(rt.errors, Statement::kSelectDataDirectory);
    KivotaDirectory kivota;
    select_data_directory(rt, kivota);
    note_data_directory(rt, kivota);
    {
      // The lock's removal of what a killed run left and the inspection before the
      // backup read one listing of the directory.
      const ListingsHold hold(rt.directories);
      // From here to the end no other run works in this directory, where the
      // locks hold; where they do not, the promise's checks keep it.
      at(rt.errors, Statement::kLockDataDirectory);
      lock_data_directory(rt);
      at(rt.errors, Statement::kLayoutCheck);
      if (promise.before_backup() != Refusal::kNone) return Outcome::kRefused;
    }
    if (promise.already_converted()) return Outcome::kAlreadyConverted;
    // A data file or a directory that cannot be written stops the run where
    // its new file is opened: the same error stops it here, before a backup
    // is made for nothing.
    if (promise.inspected().found == FileInspection::Found::kRead) {
      at(rt.errors, Statement::kOpenForWriting);
      if (const int error = files.replacement_error(kDataFileName)) raise_error(error);
    }

    // The interpreter's outcome is not examined: the file it leaves is,
    // before the data file is replaced.
    at(rt.errors, Statement::kBackup);
    run_command(rt, kBackupCommand);
    at(rt.errors, Statement::kOpenForReading);
    int16_t counter = 1;
    files.open_file(kDataFileName, kFileNumber, FileMode::kRead);
    files.copy_reads_to(kFileNumber, promise.load_copy());
    for (;;) {
      at(rt.errors, Statement::kEndOfFile);
      if (files.end_of_file(kFileNumber) != 0) break;
      at(rt.errors, Statement::kReadLine);
      TextVariable& slot = texts.records.slot(counter);
      // Room for the line as it is converted, which then takes its place.
      slot.reserve(kLineWidthV11);
      files.read_line(kFileNumber, slot);
      ++counter;
    }
    at(rt.errors, Statement::kCloseAfterReading);
    files.close_files({kFileNumber});
    const int16_t count = static_cast<int16_t>(counter - 1);
    // What was loaded is what was inspected, which was not in the v1.1
    // layout: that the data file did not change is checked before anything
    // is taken from the load.
    at(rt.errors, Statement::kLoadedLayoutCheck);
    if (promise.after_backup() != Refusal::kNone) return Outcome::kRefused;

    // Every line is converted before anything is opened for writing, so that
    // a failure here leaves the data file as it was.
    for (int16_t n = 1; n <= count; ++n) {
      TextVariable& slot = texts.records.slot(n);
      const Text& converted = convert_line(slot.value(), texts.conversion, strings, rt.errors);
      at(rt.errors, Statement::kStoreConvertedLine);
      assign(slot, converted);
    }

    // The converted lines go to a new file that takes the data file's place
    // only once it has been written whole.
    at(rt.errors, Statement::kOpenForWriting);
    files.open_file(kDataFileName, kFileNumber, FileMode::kReplace);
    // The old data stays in the backup alone once the data file is replaced:
    // the backup, checked whole, must be on the disk first. It is synced with
    // the new file, after the interpreter's own writing has had time to go
    // out.
    at(rt.errors, Statement::kBackupFirst);
    files.sync_before_commit(kFileNumber, kBackupFileName);
    const int16_t bound = count;
    for (int16_t n = 1; n <= bound; ++n) {
      at(rt.errors, Statement::kWriteLine);
      files.write_line(kFileNumber, texts.records.slot(n).value());
      at(rt.errors, Statement::kProgressCursor);
      console.set_cursor(kProgressRow, kProgressColumn);
      at(rt.errors, Statement::kProgressText);
      console.print_text("working ");
      at(rt.errors, Statement::kProgressNumber);
      console.print_number(n);
    }
    // Written and synced, the new file takes the data file's place only if
    // the data file and the backup are still what they were.
    at(rt.errors, Statement::kCloseAfterWriting);
    files.sync_replacement(kFileNumber);
    if (promise.before_replacing() != Refusal::kNone) {
      files.discard_replacement(kFileNumber);
      return Outcome::kRefused;
    }
    files.close_files({kFileNumber});

    at(rt.errors, Statement::kCompletionText);
    console.print_line("");
    console.print_line("Data Files have been converted, please delete MIGRA.EXE now!");
    console.print_line("");
    rt.outcome = spelled_for_user(rt, "converted " + std::to_string(count) +
                                          (count == 1 ? " line" : " lines") +
                                          "; the old data is in KIVOTA.OLD");
    return Outcome::kConverted;
  };

  at(rt.errors, Statement::kDecision);
  std::optional<Outcome> outcome;
  if (equals(strings.to_upper(texts.key.value()), Text("Y"))) {
    outcome = convert_data_file();
  } else {
    rt.outcome = "left unchanged (the answer was not Y)";
  }

  at(rt.errors, Statement::kClearBeforeSignOff);
  console.clear_screen();
  if (outcome == Outcome::kAlreadyConverted) {
    at(rt.errors, Statement::kAlreadyConverted);
    print_sentence(console, spelled_for_user(rt, kAlreadyConvertedText));
    rt.outcome = "already in the version 1.1 layout, left unchanged";
  } else if (outcome == Outcome::kRefused) {
    at(rt.errors, Statement::kRefusal);
    const std::string refusal = spelled_for_user(rt, promise.refusal_text());
    print_sentence(console, refusal);
    rt.outcome = "refused: " + refusal;
  }
  at(rt.errors, Statement::kSignOff);
  console.print_line("MIGRA.EXE By Q.Morrant");
  at(rt.errors, Statement::kEnd);
  end_program(outcome == Outcome::kRefused ? kRefusedStatus : 0);
}

}  // namespace

void run_conversion(Runtime& rt) {
  // An error that ends the run is named in the outcome before the fatal
  // report takes it; a refused lock's outcome names its holder already.
  try {
    convert_on_screen(rt);
  } catch (const LockRefused&) {
    throw;
  } catch (const RuntimeError& e) {
    rt.outcome = spelled_for_user(rt, stopped_by_error(rt, e.number()));
    throw;
  } catch (const FatalError& e) {
    rt.outcome = spelled_for_user(rt, stopped_by_error(rt, e.number()));
    throw;
  }
}

}  // namespace migra
