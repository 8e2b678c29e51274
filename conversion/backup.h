// The backup is a promise: KIVOTA.DAT is replaced only while KIVOTA.OLD holds
// its exact old bytes. The conversion drops what it does not carry over, so
// once the data file is replaced the backup is the only way back. These
// checks find every case in which that would not hold, before the backup is
// made and again before the data file is replaced, and name it.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/files.h"
#include "runtime/text.h"

namespace migra {

inline const Text kDataFileName("KIVOTA.DAT");
// The size of the run's record table: the most lines a run loads.
inline constexpr int16_t kRecordSlots = 501;
// The backup, as the backup command names it.
inline const Text kBackupFileName("kivota.OLD");

// Why the run stops without touching the data file.
enum class Refusal {
  kNone,
  // Before the backup.
  kDataFileNameAmbiguous,  // two entries named KIVOTA.DAT in different cases
  kBackupNameAmbiguous,    // the same for KIVOTA.OLD
  kBackupHoldsOtherData,   // an earlier KIVOTA.OLD with other bytes
  kBackupUnreadable,       // an earlier KIVOTA.OLD that cannot be read
  kBackupIsDataFile,       // KIVOTA.OLD is KIVOTA.DAT itself, through a link (or after)
  kLineEndsInLfAlone,      // lines ended by LF alone: one long line
  kTextPastLastColumn,     // text past column 242, which would be dropped
  // After the backup, before the data file is replaced.
  kBackupNotMade,        // no KIVOTA.OLD
  kBackupNotCopy,        // KIVOTA.OLD holds other bytes than were read
  kBackupUnreadableNow,  // KIVOTA.OLD could not be read back
  kDataFileChanged,      // the lines loaded are not the bytes looked at
};

// The exit status of a run that refused: nothing was converted.
inline constexpr int kRefusedStatus = 1;

// The data file's lines as the file service frames them, read through a
// service and string spaces of their own.
struct LineSurvey {
  int16_t lines = 0;           // lines read
  bool complete = false;       // read to its end, within the record table's size
  bool all_v11 = true;         // every line read is 270 characters long
  int16_t first_long = 0;      // the first line with text past column 242; 0: none
  bool long_holds_lf = false;  // that line holds an LF: lines ended by LF alone

  // The v1.1 layout: at least one line, every line exactly 270 characters.
  // Such a file is neither backed up nor converted again.
  bool in_v11_layout() const { return complete && lines > 0 && all_v11; }
};
LineSurvey survey_lines(const FileService& files);

// What the look before the backup found of the data file.
struct DataFileLook {
  FileLook file;  // its bytes, when it could be read whole
  Refusal refusal = Refusal::kNone;
  int16_t line = 0;  // for kTextPastLastColumn: the first such line
};

// The names, before anything is read: a directory that tells names apart by
// case may hold KIVOTA.DAT and kivota.dat, and the backup would copy the
// other one.
Refusal check_names(FileService& files);

// Reads the data file and an earlier backup; an identical backup, left by a
// run that failed, is no refusal, but the data file itself under that name
// is. A data file that cannot be read is left to the run, which meets the
// failure where it always has.
DataFileLook look_before_backup(FileService& files, const LineSurvey& survey);

// After the backup has run and the data file has been loaded: KIVOTA.OLD
// must be another file than KIVOTA.DAT and hold exactly the bytes looked at;
// `loaded` (the bytes the load took from the host) must be those bytes too.
// That it is on the disk, the commit of the new data file makes sure.
Refusal check_before_replacing(FileService& files, const DataFileLook& look, const Bytes& loaded);

// The sentence that tells the user what is wrong and what to do.
std::string refusal_text(const DataFileLook& look);

}  // namespace migra
