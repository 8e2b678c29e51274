#include "platform/common/terminal_lines.h"

#include <algorithm>

namespace migra::common {

namespace {

constexpr size_t kTabWidth = 8;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

TerminalLines::TerminalLines(int columns, std::function<void(std::string_view)> send)
    : columns_(static_cast<size_t>(std::max(columns, 1))), send_(std::move(send)) {}

void TerminalLines::write(const uint8_t* buf, size_t n) {
  if (n == 0) return;
  std::string_view bytes(reinterpret_cast<const char*>(buf), n);
  // Not knowing that texts are written over each other on this row, the
  // console counts them as if side by side, and ends the row before one that
  // would not fit after them: the row is this one's to end.
  if (written_over_row_ && bytes.size() > kLineEnd.size() && bytes.starts_with(kLineEnd)) {
    bytes.remove_prefix(kLineEnd.size());
  }
  if (over_from_ != std::string::npos) {
    // A line end alone leaves the row as it is.
    if (!bytes.starts_with('\r') && !bytes.starts_with('\n')) {
      out_ += '\r';
      out_.append(row_, 0, over_from_);
      written_over_ = row_.size();
      written_over_row_ = true;
      row_.resize(over_from_);
    }
    over_from_ = std::string::npos;
  }
  text(bytes);
  word_out();
  if (!out_.empty()) send_(out_);
  out_.clear();
}

void TerminalLines::update_ended() {
  blank_rest();
  if (!out_.empty()) send_(out_);
  out_.clear();
  if (update_start_ != std::string::npos && row_.size() > update_start_) over_from_ = update_start_;
  update_start_ = over_from_ != std::string::npos ? over_from_ : row_.size();
}

void TerminalLines::text(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    const auto c = static_cast<uint8_t>(ch);
    if (c > ' ') {
      word_ += ch;
      continue;
    }
    word_out();
    if (c == '\n' || c == '\r') {
      // A CR LF pair is one line end.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      line_end();
    } else if (c == ' ' || c == '\t') {
      const size_t next = c == ' ' ? row_.size() + 1 : (row_.size() / kTabWidth + 1) * kTabWidth;
      if (next > columns_) {
        // A blank at the row's end breaks the line there.
        line_end();
      } else {
        out_ += ch;
        row_.append(next - row_.size(), ' ');
      }
    } else {
      out_ += ch;  // a bell or another control code takes no column
    }
  }
}

void TerminalLines::word_out() {
  if (word_.empty()) return;
  if (!row_.empty() && row_.size() + word_.size() > columns_) line_end();
  out_ += word_;
  if (word_.size() <= columns_) {
    row_ += word_;
  } else {
    // A word longer than the row is the terminal's to wrap (it knows where
    // a character ends): its last row is what it leaves.
    const size_t last = word_.size() % columns_ == 0 ? columns_ : word_.size() % columns_;
    row_.assign(word_, word_.size() - last);
    update_start_ = std::string::npos;
  }
  word_.clear();
}

void TerminalLines::line_end() {
  blank_rest();
  out_ += kLineEnd;
  row_.clear();
  written_over_row_ = false;
  update_start_ = std::string::npos;
}

void TerminalLines::blank_rest() {
  if (written_over_ > row_.size()) {
    const size_t n = written_over_ - row_.size();
    out_.append(n, ' ');
    out_.append(n, '\b');
  }
  written_over_ = 0;
}

}  // namespace migra::common
