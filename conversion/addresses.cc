#include "conversion/addresses.h"

#include <utility>

namespace migra {

namespace {

constexpr uint16_t kRunSegment = 0x1A3C;

constexpr std::pair<Statement, CodeAddress> kAddresses[] = {
    {Statement::kClearScreen, {kRunSegment, 0x0012}},
    {Statement::kIntroduction, {kRunSegment, 0x0031}},
    {Statement::kPollKey, {kRunSegment, 0x00A7}},
    {Statement::kDecision, {kRunSegment, 0x00C4}},
    {Statement::kOpenForReading, {kRunSegment, 0x0116}},
    {Statement::kEndOfFile, {kRunSegment, 0x012B}},
    {Statement::kReadLine, {kRunSegment, 0x0149}},
    {Statement::kCloseAfterReading, {kRunSegment, 0x0168}},
    {Statement::kConvertLine, {kRunSegment, 0x018E}},
    {Statement::kOpenForWriting, {kRunSegment, 0x01B2}},
    {Statement::kWriteLine, {kRunSegment, 0x01E0}},
    {Statement::kProgressCursor, {kRunSegment, 0x01F5}},
    {Statement::kProgressText, {kRunSegment, 0x0203}},
    {Statement::kProgressNumber, {kRunSegment, 0x020E}},
    {Statement::kCloseAfterWriting, {kRunSegment, 0x0231}},
    {Statement::kCompletionText, {kRunSegment, 0x0247}},
    {Statement::kClearBeforeSignOff, {kRunSegment, 0x027A}},
    {Statement::kSignOff, {kRunSegment, 0x0281}},
    {Statement::kEnd, {kRunSegment, 0x028F}},
};

}  // namespace

CodeAddress address_of(Statement statement) {
  for (const auto& [s, address] : kAddresses) {
    if (s == statement) return address;
  }
  return CodeAddress{};
}

}  // namespace migra
