// Text values: byte strings of 0 to 32,767 characters with value semantics,
// and the operations on them. Every code 0-255 is a character, NUL included;
// only the blank and the letters a-z and A-Z mean anything to an operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace migra {

class Text {
 public:
  static constexpr int kMaxLength = 32767;

  Text() = default;
  // A fixed text of the program: every byte of the literal, NULs included.
  template <size_t N>
  Text(const char (&literal)[N]) : bytes_(literal, N - 1) {}  // NOLINT: literals convert
  // A text holding these bytes.
  explicit Text(std::string_view bytes) : bytes_(bytes) {}
  explicit Text(std::string&& bytes) : bytes_(std::move(bytes)) {}

  const std::string& bytes() const { return bytes_; }
  int16_t size() const { return static_cast<int16_t>(bytes_.size()); }
  bool empty() const { return bytes_.empty(); }
  // The character at a position counted from 0.
  uint8_t operator[](size_t i) const { return static_cast<uint8_t>(bytes_[i]); }

  bool operator==(const Text&) const = default;

 private:
  // A variable builds a statement's result in its own text's storage.
  friend class TextVariable;

  std::string bytes_;
};

// Same length and the same codes in the same order; case matters.
bool equals(const Text& a, const Text& b);
// A copy with every a-z made A-Z.
Text to_upper(const Text& text);
// From position `start` on, at most `count` characters. Error 5 when start is
// below 1 or count below 0.
Text slice(const Text& text, int16_t start, int16_t count);
// The first `count` characters. Error 5 when count is below 0.
Text left(const Text& text, int16_t count);
// The number of characters.
int16_t length(const Text& text);
// `count` copies of the first character of `text`. Error 5 when the text is
// empty or count is below 0.
Text repeat_char(int16_t count, const Text& text);
// The first text followed by the second. Error 5 above 32,767 characters.
Text join(const Text& a, const Text& b);
// The position of the first occurrence of `pattern` at or after `start`, or
// 0. Error 5 when start is below 1 and the text is not empty.
int16_t find(int16_t start, const Text& text, const Text& pattern);
// The text without the blanks at its end.
Text trim_trailing_blanks(const Text& text);
// The text without the blanks at its start.
Text trim_leading_blanks(const Text& text);

}  // namespace migra
