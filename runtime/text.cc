/*
 * These functions build, cut, compare and search byte texts without changing their arguments.
 * Positions count from 1 for callers and become offsets from 0 for std::string. Arguments out of
 * range raise an error before a result is built.
 */
#include "runtime/text.h"

#include "runtime/bytes.h"
#include "runtime/errors.h"

namespace migra {

namespace {

constexpr char kBlank = ' ';

}  // namespace

bool equals(const Text& a, const Text& b) { return a.bytes() == b.bytes(); }

Text to_upper(const Text& text) { return Text(fold_upper(text.bytes())); }

Text slice(const Text& text, int16_t start, int16_t count) {
  if (start < 1) raise_error(err::kIllegalFunctionCall);
  if (count < 0) raise_error(err::kIllegalFunctionCall);
  // Keeps the offset inside the text, since substr throws beyond the end; an empty text stops here
  // too.
  if (start > text.size()) return Text();
  const size_t from = static_cast<size_t>(start - 1);
  // substr shortens a count that runs past the end: with 5 characters, start 4 and count 10 give
  // the last 2.
  return Text(text.bytes().substr(from, static_cast<size_t>(count)));
}

Text left(const Text& text, int16_t count) { return slice(text, 1, count); }

int16_t length(const Text& text) { return text.size(); }

Text repeat_char(int16_t count, const Text& text) {
  if (text.empty()) raise_error(err::kIllegalFunctionCall);
  if (count < 0) raise_error(err::kIllegalFunctionCall);
  return Text(std::string(static_cast<size_t>(count), text.bytes()[0]));
}

Text join(const Text& a, const Text& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  // The sum is an int, so 20000 + 20000 is seen as 40000 and refused.
  if (static_cast<int>(a.size()) + b.size() > Text::kMaxLength) {
    raise_error(err::kIllegalFunctionCall);
  }
  std::string out;
  out.reserve(a.bytes().size() + b.bytes().size());
  out += a.bytes();
  out += b.bytes();
  return Text(std::move(out));
}

int16_t find(int16_t start, const Text& text, const Text& pattern) {
  // Tested before start, so an empty text gives 0 even when start is 0.
  if (text.empty()) return 0;
  if (start < 1) raise_error(err::kIllegalFunctionCall);
  if (start > text.size()) return 0;
  if (pattern.empty()) return start;
  const size_t at = text.bytes().find(pattern.bytes(), static_cast<size_t>(start - 1));
  return at == std::string::npos ? 0 : static_cast<int16_t>(at + 1);
}

Text trim_trailing_blanks(const Text& text) {
  const std::string& s = text.bytes();
  size_t end = s.size();
  while (end > 0 && s[end - 1] == kBlank) --end;
  return Text(std::string_view(s).substr(0, end));
}

Text trim_leading_blanks(const Text& text) {
  const std::string& s = text.bytes();
  size_t begin = 0;
  while (begin < s.size() && s[begin] == kBlank) ++begin;
  // When every character is blank, begin equals the size, which substr accepts.
  return Text(std::string_view(s).substr(begin));
}

}  // namespace migra
