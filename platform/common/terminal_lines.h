// Line output on a terminal too small to draw on, as the terminal shows it:
// lines broken at blanks before the terminal's last column (a word goes to
// the next row whole; one longer than a row the terminal wraps, as it knows
// where a character ends), and a text written again after the console moved
// its cursor, with no line end since, written over the last one on its row
// (the progress counter counts in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace migra::common {

class TerminalLines {
 public:
  // `columns`: the terminal's width; `send` writes bytes to it.
  TerminalLines(int columns, std::function<void(std::string_view)> send);

  // The console's line output, bytes as it writes them (CR LF line ends).
  void write(const uint8_t* buf, size_t n);
  // The console moved its cursor: what comes next goes where the text since
  // the last move began, when that text is still on the row.
  void update_ended();

 private:
  void text(std::string_view bytes);
  void word_out();
  void line_end();
  // A text written over a longer one: the rest of the longer one blanked.
  void blank_rest();

  const size_t columns_;
  std::function<void(std::string_view)> send_;
  std::string out_;
  std::string word_;
  // What this row shows, from its first column (its length the column the
  // next character goes to, less one).
  std::string row_;
  // Where on the row the text since the last cursor move began; npos when
  // it has reached another row, or before the first move.
  size_t update_start_ = std::string::npos;
  // The next text is written over the row from this column (npos: not).
  size_t over_from_ = std::string::npos;
  // The length of the row that a text written over it had.
  size_t written_over_ = 0;
  // A text has been written over another on this row.
  bool written_over_row_ = false;
};

}  // namespace migra::common
