// The backup is a promise: KIVOTA.DAT is replaced only while KIVOTA.OLD holds
// its exact old bytes. The conversion drops what it does not carry over, so
// once the data file is replaced the backup is the only way back. The
// promise's steps find every case in which that would not hold, before the
// backup is made, after it, and just before the data file is replaced, and
// name it. They hold without any lock as well: a run that another run (or
// another machine on a share) overtook refuses, and puts the old bytes back
// into KIVOTA.OLD where they may be nowhere else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/inspection.h"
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
  kDirectoryUnreadable,    // a device error while listing the directory
  kBackupHoldsOtherData,   // an earlier KIVOTA.OLD with other bytes
  kBackupUnreadable,       // an earlier KIVOTA.OLD that cannot be read
  kBackupIsDirectory,      // KIVOTA.OLD is a directory
  kBackupIsDevice,         // KIVOTA.OLD is a device, a pipe or a socket
  kBackupIsDataFile,       // KIVOTA.OLD is KIVOTA.DAT itself, through a link (or after)
  kNulByte,                // a NUL byte, which the reading drops
  kDataAfterEndOfData,     // data after a 0x1A, which the reading never reaches
  kLineEndsInLfAlone,      // lines ended by LF alone
  kTextPastLastColumn,     // text past column 242, which would be dropped
  kPartlyConverted,        // lines of 270 characters beside lines of other lengths
  // After the backup, and just before the data file is replaced.
  kBackupNotMade,            // no KIVOTA.OLD
  kBackupNotCopy,            // KIVOTA.OLD holds other bytes than were read
  kBackupUnreadableNow,      // KIVOTA.OLD could not be read back
  kDataFileChanged,          // KIVOTA.DAT no longer holds the bytes inspected
  kDataFileUnreadableNow,    // KIVOTA.DAT could not be read again
  kBackupDiskFull,           // KIVOTA.OLD not made whole, and the disk has no room for it
  kDataFileUnreadableFirst,  // KIVOTA.DAT could not be read before the backup, but then was
};

// The exit status of a run that refused: nothing was converted.
inline constexpr int kRefusedStatus = 1;

// Where a byte stands as the file service frames the bytes before it: the
// line it is in (or that it starts) and its column, both counted from 1.
struct BytePlace {
  size_t line = 0;
  size_t column = 0;
};

// The data file's lines as the file service frames them.
struct LineSurvey {
  int16_t lines = 0;           // lines read, up to the record table's size
  bool complete = false;       // read to its end
  bool all_v11 = true;         // every line read is 270 characters long
  int16_t first_long = 0;      // the first line with text past column 242; 0: none
  bool long_holds_lf = false;  // that line holds an LF: lines ended by LF alone
  int16_t first_v11 = 0;       // the first line read of exactly 270 characters; 0: none
  int16_t first_other = 0;     // the first line read of another length; 0: none
  // Bytes that the reading would lose without a word: a NUL, which it drops
  // from its line, or a 0x1A that ends the data where data follows it. Only
  // more 0x1A bytes and line ends after the 0x1A are no data (a DOS editor's
  // end mark, CP/M's padding of the last record). The first such byte, and
  // where it stands.
  enum class Lost { kNothing, kNulByte, kDataAfterEndOfData };
  Lost lost = Lost::kNothing;
  BytePlace lost_at;

  // The v1.1 layout: at least one line, every line exactly 270 characters.
  // Such a file is neither backed up nor converted again.
  bool in_v11_layout() const { return complete && lines > 0 && all_v11; }
  // Lines of 270 characters, the length of every converted line, beside
  // lines of other lengths: a converted file that an editor changed, which a
  // second conversion would scramble.
  bool partly_v11() const { return first_v11 != 0 && first_other != 0; }
};
// Frames `bytes` as the file service frames a file that holds them, through
// a service and string spaces of its own, so that the run's files and string
// spaces stay as they were.
LineSurvey survey_lines(const InspectionService& inspection, const Bytes& bytes);

// The bytes a run writes for a data file holding `bytes`: every line, framed
// as the file service frames it, converted and ended by CR LF; nothing when
// a line cannot be read or converted even with a --large run's room.
std::optional<Bytes> conversion_of(const InspectionService& inspection, const Bytes& bytes);

// How often, and how far apart, a change that an inspection found is inspected
// again before it stands: about a second in all.
inline constexpr int kInspectionsAgain = 5;
inline constexpr std::chrono::milliseconds kWaitBeforeInspectingAgain{200};
// Whether a change still shows in every one of the inspections taken
// again: `changed` inspects afresh each time. False at the first that finds
// none.
bool change_lasts(const std::function<bool()>& changed);

// Whether the data, up to an end-of-data byte, is v1.0 lines ended by LF
// alone however short they are: no CR at all, and LFs that end parts no
// longer than a v1.0 line. Without --lf it would be read as one line.
bool has_lf_line_ends_only(std::string_view bytes);

// The owner of the promise, for one run in its data directory.
class BackupPromise {
 public:
  explicit BackupPromise(InspectionService& inspection) : inspection_(inspection) {}

  // Before the backup: the names, then the data file read whole and framed,
  // and an earlier backup. An identical backup, left by a run that stopped,
  // is no refusal, nor is an empty one; the data file itself under that
  // name is. A data file that cannot be read is left to the run, which
  // meets the failure where it always has; one whose reading would lose
  // bytes (LineSurvey::lost) is refused, whatever its layout.
  Refusal before_backup();
  // What the inspection before the backup found: the data file in the v1.1 layout,
  // which is neither backed up nor converted again.
  bool already_converted() const { return survey_.in_v11_layout(); }
  // The data file as the inspection before the backup found it, and its lines.
  const FileInspection& inspected() const { return inspected_; }
  const LineSurvey& survey() const { return survey_; }

  // Where the load puts the bytes it takes from the host (see
  // FileService::copy_reads_to), which stand for the data file as it is now.
  Bytes& load_copy();
  // After the backup and the load: the load read the bytes inspected, all or
  // up to an end-of-data byte; then KIVOTA.OLD is another file and holds
  // them exactly. Where the data file no longer holds them and KIVOTA.OLD
  // does not either, they are put back into KIVOTA.OLD first, unless what it
  // holds now may be the only copy of something else.
  Refusal after_backup();

  // With the new file written and synced, just before it takes the data
  // file's place: the data file and the backup are read once more.
  Refusal before_replacing();

  // The sentence that tells the user what is wrong and what to do.
  std::string refusal_text() const;

 private:
  std::string refusal_sentence() const;
  // One inspection before the backup, as before_backup describes it.
  Refusal inspect_before_backup();
  // For kBackupIsDataFile: what the link is and what to do, without the end.
  std::string linked_sentence() const;
  // The backup as it is now: a file of its own, not `data`, holding the
  // bytes inspected.
  Refusal check_backup(const FileInspection& backup, const FileIdentity& data);
  // Puts the bytes inspected back into KIVOTA.OLD, where the data file no
  // longer holds them and nothing that may be the only copy of other data is
  // overwritten.
  void put_back_if_only_copy(const FileInspection& data, const FileInspection& backup);

  // For kBackupIsDataFile: which of the two names are symbolic links, which
  // tells the name that can go without the data.
  enum class Linked { kUnknown, kBackupIsLink, kDataIsLink, kBothAreLinks, kHardLinks };
  Linked linked_by() const;

  InspectionService& inspection_;
  FileInspection inspected_;  // the data file as it was before the backup
  // The data file (the load's copy, then the read before the replacement)
  // and the backup as the later steps read them: each read into the room of
  // the one before, as the files are about the size of the bytes inspected.
  FileInspection data_now_;
  FileInspection backup_now_;
  LineSurvey survey_;
  Refusal refusal_ = Refusal::kNone;
  int16_t line_ = 0;        // for kTextPastLastColumn and kPartlyConverted: the first such line
  int16_t other_line_ = 0;  // for kPartlyConverted: the first line of another length
  BytePlace place_;         // for kNulByte and kDataAfterEndOfData: where the byte stands
  Linked linked_ = Linked::kUnknown;  // for kBackupIsDataFile
  uint64_t room_needed_ = 0;          // for kBackupDiskFull: the backup's and the new file's
  uint64_t room_free_ = 0;
  bool backup_made_ = false;  // the checks after the backup have begun
  bool put_back_ = false;     // the old bytes were put back into KIVOTA.OLD
};

}  // namespace migra
