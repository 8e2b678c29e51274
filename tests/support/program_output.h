// What migra shows, row by row as a screen has it, and writes to a
// redirected standard output, piece by piece, as the tests expect it; and the
// report of a fatal error.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace migra::testing {

// The introduction's rows, from the top of the screen.
inline const std::vector<std::string> kIntroductionRows = {
    "",
    "   This program will convert the Kivota v1.0 data files to",
    "   The new Version 1.1 data files",
    "",
    "   Enter a Y to continue- any other key will exit",
    "",
    "Your old data file will be copied to KIVOTA.OLD",
    "",
};
inline const std::string kCompletionRow =
    "Data Files have been converted, please delete MIGRA.EXE now!";
inline const std::string kSignOffRow = "MIGRA.EXE By Q.Morrant";
// After a fatal report on the console.
inline const std::string kHitAnyKey = "Hit any key to return to system";

// Written out: every row ended.
inline const std::string kIntroduction = [] {
  std::string written;
  for (const std::string& row : kIntroductionRows) written += row + "\r\n";
  return written;
}();
inline const std::string kCompletion = "\r\n" + kCompletionRow + "\r\n\r\n";
inline const std::string kSignOff = kSignOffRow + "\r\n";
// What the bundled command interpreter prints for the backup.
inline const std::string kCopied = "        1 file(s) copied\r\n";
inline const std::string kCopyFailed =
    "File not found - kivota.dat\r\n        0 file(s) copied\r\n";

// What the line on standard error says after error 70 at the lock, by the
// lock that another holds: the data directory's, or the data file's byte
// range (after "migra: " and the folder).
inline const std::string kDirectoryHeld =
    "another run of MIGRA, or another program, holds this folder; nothing was changed. Start "
    "MIGRA again once it has ended.";
inline const std::string kDataFileHeld =
    "another program holds a lock on KIVOTA.DAT (MIGRA, perhaps on another computer that "
    "shares this folder); nothing was changed. Start MIGRA again once it has ended.";

// The one line on standard error of a run on a screen too small to draw on,
// whose texts then come as lines: `screen` names it ("terminal", "window").
// Where it does not fit in the screen's width, the short form.
inline std::string too_small_line(const std::string& screen, int columns, int rows) {
  const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
  const std::string line = "migra: the " + screen + " is " + size +
                           ", too small for the screen, so text comes as lines.";
  if (line.size() <= static_cast<size_t>(columns)) return line + "\n";
  return "migra: too small (" + size + "): text as lines\n";
}

// The rows that the lines of `text` (ended by CR LF or LF) fill on a
// terminal `columns` wide when each row ends at its last blank, without
// trailing blanks: no word is split (one longer than a row is cut at its
// end).
inline std::vector<std::string> broken_at_blanks(const std::string& text, int columns) {
  const size_t width = static_cast<size_t>(columns);
  const auto trimmed = [](std::string row) {
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  };
  std::vector<std::string> rows;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (line.size() > width) {
      const size_t blank = line.rfind(' ', width);
      const size_t cut = blank == std::string::npos || blank == 0 ? width : blank;
      rows.push_back(trimmed(line.substr(0, cut)));
      line.erase(0, cut == blank ? cut + 1 : cut);
    }
    rows.push_back(trimmed(line));
  }
  return rows;
}

// Where a fatal error's report places it, before the statement's address.
inline const std::string kReportedAt = " in line 0 of module MIGRA    at address ";
// A fatal error's report as a line of the screen shows it: its text and the
// statement's address ("1A3C:0116").
inline std::string report_line(const std::string& text, const std::string& address) {
  return text + kReportedAt + address;
}
// The report as written: after a line end, and ending its line.
inline std::string report(const std::string& text, const std::string& address) {
  return "\r\n" + report_line(text, address) + "\r\n";
}

}  // namespace migra::testing
