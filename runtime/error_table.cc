/*
 * Gives run-time error numbers their message texts and tells which errors are reported without a
 * location. One constant table holds the wording; error_named builds its sentence on the lookup in
 * error_text, so the two cannot differ.
 */
#include "runtime/error_table.h"

#include <utility>

namespace migra {

namespace {

// Numbers may be missing, such as 8, and then get the fallback text. The texts are literals, so a
// view of one stays valid for the whole run.
constexpr std::pair<int, std::string_view> kMessages[] = {
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {err::kStringSpaceCorrupt, "String space corrupt"},
    {err::kOutOfStackSpace, "Out of stack space"},
    {err::kDosMemoryArenaError, "DOS memory-arena error"},
    {err::kFarHeapCorrupt, "Far heap corrupt"},
};

}  // namespace

// A number without a row still makes a full sentence: 8 gives "error 8 (Unprintable error)".
std::string error_named(int number) {
  std::string text = "error " + std::to_string(number) + " (";
  text += error_text(number);
  return text + ")";
}

std::string_view error_text(int number) {
  // The first match wins, so a second row with the same number would never be reached.
  for (const auto& [n, text] : kMessages) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

bool report_has_location(int number) {
  // The other two internal failures, 0x101 and 0x102, keep their location, as does a number the
  // table lacks.
  return number != err::kDosMemoryArenaError && number != err::kFarHeapCorrupt;
}

}  // namespace migra
