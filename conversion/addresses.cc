#include "conversion/addresses.h"

#include <iterator>
#include <utility>

namespace migra {

namespace {

constexpr uint16_t kRunSegment = 0x1A3C;
constexpr uint16_t kConvertSegment = 0x1C02;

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
    {Statement::kWriteLine, {kRunSegment, 0x01E0}},
    {Statement::kProgressCursor, {kRunSegment, 0x01F5}},
    {Statement::kProgressText, {kRunSegment, 0x0203}},
    {Statement::kProgressNumber, {kRunSegment, 0x020E}},
    {Statement::kCloseAfterWriting, {kRunSegment, 0x0231}},
    {Statement::kCompletionText, {kRunSegment, 0x0247}},
    {Statement::kClearBeforeSignOff, {kRunSegment, 0x027A}},
    {Statement::kAlreadyConverted, {kRunSegment, 0x027E}},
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
};

// The table lists every statement once, in the order of the enumeration, so
// that a statement's address is found by its number.
constexpr bool in_order() {
  for (size_t i = 0; i < std::size(kAddresses); ++i) {
    if (static_cast<size_t>(kAddresses[i].first) != i) return false;
  }
  return true;
}
static_assert(in_order(), "the address table must follow the order of Statement");
static_assert(std::size(kAddresses) == static_cast<size_t>(Statement::kJoinLine) + 1,
              "every statement needs an address");

}  // namespace

CodeAddress address_of(Statement statement) {
  return kAddresses[static_cast<size_t>(statement)].second;
}

}  // namespace migra
