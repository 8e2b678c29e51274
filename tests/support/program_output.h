// What migra writes to a redirected standard output, piece by piece, as the
// tests expect it, and the report of a fatal error.
#pragma once

#include <string>

namespace migra::testing {

inline const std::string kIntroduction =
    "\r\n"
    "   This program will convert the Kivota v1.0 data files to\r\n"
    "   The new Version 1.1 data files\r\n"
    "\r\n"
    "   Enter a Y to continue- any other key will exit\r\n"
    "\r\n"
    "Your old data file will be copied to KIVOTA.OLD\r\n"
    "\r\n";
inline const std::string kCompletion =
    "\r\nData Files have been converted, please delete MIGRA.EXE now!\r\n\r\n";
inline const std::string kSignOff = "MIGRA.EXE By Q.Morrant\r\n";
// What the bundled command interpreter prints for the backup.
inline const std::string kCopied = "        1 file(s) copied\r\n";
inline const std::string kCopyFailed = "File not found - kivota.dat\r\n        0 file(s) copied\r\n";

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
