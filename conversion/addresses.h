// The address of every statement of the program, as the fatal report shows
// it. The segment names the procedure, the offset the statement within it.
// The table is fixed: every build reports the same addresses.
#pragma once

#include "runtime/errors.h"

namespace migra {

enum class Statement {
  // The conversion run.
  kClearScreen,
  kIntroduction,
  kPollKey,
  kDecision,
  kSelectDataDirectory,
  kLockDataDirectory,
  kLayoutCheck,
  kBackup,
  kOpenForReading,
  kEndOfFile,
  kReadLine,
  kCloseAfterReading,
  kLoadedLayoutCheck,
  kStoreConvertedLine,
  kOpenForWriting,
  kBackupFirst,
  kWriteLine,
  kProgressCursor,
  kProgressText,
  kProgressNumber,
  kCloseAfterWriting,
  kCompletionText,
  kClearBeforeSignOff,
  kAlreadyConverted,
  kRefusal,
  kSignOff,
  kEnd,
  // The line conversion.
  kCopyLine,
  kCutField,
  kTrimFieldEnd,
  kTrimFieldStart,
  kFillField,
  kJoinFirstPart,
  kJoinSecondPart,
  kJoinLine,
  // The data-directory selection: its body, then its handler, in text order.
  kReadVariable,
  kStartingDrive,
  kInstallHandler,
  kTargetTest,       // the path names a drive?
  kTargetFromPath,   //   then: the drive of the path
  kTargetPassage,    //   past the else branch
  kTargetStarting,   //   else: the starting drive
  kSelectTest,       // another drive than the starting one?
  kSelectDrive,      //   then: select it
  kChangeTest,       // a path at all?
  kChangeDirectory,  //   then: change to it
  kReturn,           // the end of the body, where both conditionals end too
  kHandlerTest,      // the handler: a path that does not exist?
  kAskPath,          //   then: the question
  kAskQuestion,
  kReadAnswer,
  kShowAnswer,
  // clang-format off
  kAnswerTest,        //   yes?
  kMakeDirectory,     //     then: make it and say so
  kMadePath,
  kMadeText,
  kMadeResume,
  kNotMadePath,       //     else: say it was not made
  kNotMadeText,
  kNotMadeResume,
  kOtherResume,       //   else: go on silently
  kDataDirectoryEnd,  // the point after the procedure's last statement
  // clang-format on
};

// The statement's address.
CodeAddress address_of(Statement statement);
// The statement at an address; kDataDirectoryEnd for one that names none.
Statement statement_at(CodeAddress address);

// Notes that `statement` runs now: an error it raises is reported at its
// address. The one way the program notes where it is.
inline void at(ErrorState& errors, Statement statement) { errors.at(address_of(statement)); }

}  // namespace migra
