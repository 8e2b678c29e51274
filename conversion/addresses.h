// The address of every statement of the program that can fail, as the fatal
// report shows it. The segment names the procedure, the offset the statement
// within it. The table is fixed: every build reports the same addresses.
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
  kWriteLine,
  kProgressCursor,
  kProgressText,
  kProgressNumber,
  kCloseAfterWriting,
  kCompletionText,
  kClearBeforeSignOff,
  kAlreadyConverted,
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
};

// The statement's address.
CodeAddress address_of(Statement statement);

}  // namespace migra
