/*
 * Maps each statement of the program to a fixed segment and offset, and back again. Both
 * directions read one constant table, whose row number is the numeric value of the statement, so
 * the forward lookup is a plain index and the reverse one a scan. Compile-time checks hold the
 * table to the enumeration and to rising offsets, so a row out of place stops the build instead of
 * yielding a wrong address at run time. Nothing here changes after compilation, so calls may come
 * in any order.
 */
#include "conversion/addresses.h"

#include <iterator>
#include <utility>

namespace migra {

namespace {

// The three values must differ, because offsets repeat between procedures: 0x00EA is kLayoutCheck
// in this segment and kReadAnswer in kDataDirectorySegment.
constexpr uint16_t kRunSegment = 0x1A3C;
constexpr uint16_t kConvertSegment = 0x1C02;
constexpr uint16_t kDataDirectorySegment = 0x1D5E;

// A new statement needs its row at the same position as its enumerator, with an offset between
// those of its neighbours in the segment. Changing an existing number changes the address that a
// fatal report shows.
constexpr std::pair<Statement, CodeAddress> kAddresses[] = {
    {Statement::kClearScreen, {kRunSegment, 0x0012}},
    {Statement::kIntroduction, {kRunSegment, 0x0031}},
    {Statement::kPollKey, {kRunSegment, 0x00A7}},
    {Statement::kDecision, {kRunSegment, 0x00C4}},
    {Statement::kSelectDataDirectory, {kRunSegment, 0x00DE}},
    {Statement::kLockDataDirectory, {kRunSegment, 0x00E3}},
    {Statement::kLayoutCheck, {kRunSegment, 0x00EA}},
    {Statement::kBackup, {kRunSegment, 0x00F3}},
    {Statement::kOpenForReading, {kRunSegment, 0x0116}},
    {Statement::kEndOfFile, {kRunSegment, 0x012B}},
    {Statement::kReadLine, {kRunSegment, 0x0149}},
    {Statement::kCloseAfterReading, {kRunSegment, 0x0168}},
    {Statement::kLoadedLayoutCheck, {kRunSegment, 0x0179}},
    {Statement::kStoreConvertedLine, {kRunSegment, 0x018E}},
    {Statement::kOpenForWriting, {kRunSegment, 0x01B2}},
    {Statement::kBackupFirst, {kRunSegment, 0x01C7}},
    {Statement::kWriteLine, {kRunSegment, 0x01E0}},
    {Statement::kProgressCursor, {kRunSegment, 0x01F5}},
    {Statement::kProgressText, {kRunSegment, 0x0203}},
    {Statement::kProgressNumber, {kRunSegment, 0x020E}},
    {Statement::kCloseAfterWriting, {kRunSegment, 0x0231}},
    {Statement::kCompletionText, {kRunSegment, 0x0247}},
    {Statement::kClearBeforeSignOff, {kRunSegment, 0x027A}},
    {Statement::kAlreadyConverted, {kRunSegment, 0x027E}},
    {Statement::kRefusal, {kRunSegment, 0x0280}},
    {Statement::kSignOff, {kRunSegment, 0x0281}},
    {Statement::kEnd, {kRunSegment, 0x028F}},
    {Statement::kCopyLine, {kConvertSegment, 0x0014}},
    {Statement::kCutField, {kConvertSegment, 0x0036}},
    {Statement::kTrimFieldEnd, {kConvertSegment, 0x0051}},
    {Statement::kTrimFieldStart, {kConvertSegment, 0x0068}},
    {Statement::kFillField, {kConvertSegment, 0x009D}},
    {Statement::kJoinFirstPart, {kConvertSegment, 0x00D3}},
    {Statement::kJoinSecondPart, {kConvertSegment, 0x0117}},
    {Statement::kJoinLine, {kConvertSegment, 0x0148}},
    {Statement::kReadVariable, {kDataDirectorySegment, 0x0010}},
    {Statement::kStartingDrive, {kDataDirectorySegment, 0x0024}},
    {Statement::kInstallHandler, {kDataDirectorySegment, 0x003B}},
    {Statement::kTargetTest, {kDataDirectorySegment, 0x0042}},
    {Statement::kTargetFromPath, {kDataDirectorySegment, 0x0058}},
    {Statement::kTargetPassage, {kDataDirectorySegment, 0x0066}},
    {Statement::kTargetStarting, {kDataDirectorySegment, 0x0069}},
    {Statement::kSelectTest, {kDataDirectorySegment, 0x0074}},
    {Statement::kSelectDrive, {kDataDirectorySegment, 0x0088}},
    {Statement::kChangeTest, {kDataDirectorySegment, 0x00A1}},
    {Statement::kChangeDirectory, {kDataDirectorySegment, 0x00B0}},
    {Statement::kReturn, {kDataDirectorySegment, 0x00C5}},
    {Statement::kHandlerTest, {kDataDirectorySegment, 0x00C8}},
    {Statement::kAskPath, {kDataDirectorySegment, 0x00D9}},
    {Statement::kAskQuestion, {kDataDirectorySegment, 0x00E1}},
    {Statement::kReadAnswer, {kDataDirectorySegment, 0x00EA}},
    {Statement::kShowAnswer, {kDataDirectorySegment, 0x00FB}},
    {Statement::kAnswerTest, {kDataDirectorySegment, 0x0103}},
    {Statement::kMakeDirectory, {kDataDirectorySegment, 0x011C}},
    {Statement::kMadePath, {kDataDirectorySegment, 0x0130}},
    {Statement::kMadeText, {kDataDirectorySegment, 0x0138}},
    {Statement::kMadeResume, {kDataDirectorySegment, 0x0141}},
    {Statement::kNotMadePath, {kDataDirectorySegment, 0x0146}},
    {Statement::kNotMadeText, {kDataDirectorySegment, 0x014E}},
    {Statement::kNotMadeResume, {kDataDirectorySegment, 0x0157}},
    {Statement::kOtherResume, {kDataDirectorySegment, 0x015C}},
    {Statement::kDataDirectoryEnd, {kDataDirectorySegment, 0x0161}},
};

// The table lists every statement once, in the order of the enumeration, so
// that a statement's address is found by its number.
constexpr bool in_order() {
  for (size_t i = 0; i < std::size(kAddresses); ++i) {
    // A swapped, doubled or skipped row shows up here, since the enumerators count from 0: kBackup
    // is 7, so it must stand in row 7.
    if (static_cast<size_t>(kAddresses[i].first) != i) return false;
  }
  return true;
}
static_assert(in_order(), "the address table must follow the order of Statement");
// Rows missing at the tail would pass the order check, which looks only at rows that exist; the
// count catches them. It is taken from kDataDirectoryEnd, which therefore has to stay the last
// enumerator.
static_assert(std::size(kAddresses) == static_cast<size_t>(Statement::kDataDirectoryEnd) + 1,
              "every statement needs an address");

// Within a procedure, statements follow each other in text order.
constexpr bool ascending_within_segments() {
  // Starts at 1 because each row is compared with the one before it.
  for (size_t i = 1; i < std::size(kAddresses); ++i) {
    const CodeAddress a = kAddresses[i - 1].second, b = kAddresses[i].second;
    // Equal offsets fail too, as two statements would then share an address. A change of segment
    // starts afresh: kEnd at 0x028F may be followed by kCopyLine at 0x0014.
    if (a.segment == b.segment && a.offset >= b.offset) return false;
  }
  return true;
}
static_assert(ascending_within_segments(), "offsets must grow in text order");

}  // namespace

CodeAddress address_of(Statement statement) {
  // There is no range check, so the argument must be one of the enumerators.
  return kAddresses[static_cast<size_t>(statement)].second;
}

Statement statement_at(CodeAddress address) {
  for (const auto& [statement, at] : kAddresses) {
    if (at == address) return statement;
  }
  // This result is ambiguous by itself: kDataDirectoryEnd also has a row of its own, at offset
  // 0x0161, which the loop finds.
  return Statement::kDataDirectoryEnd;
}

}  // namespace migra
