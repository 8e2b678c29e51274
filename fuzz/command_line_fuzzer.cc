// Fuzz target: the interpreter's reading of a command line.
//
// Words hold no blank and are never empty; every byte of the line that is not
// a blank lands in exactly one word, in order, and two words are apart by at
// least one blank. The command's name is the first word with a-z made
// capitals, its arguments the rest of the line after that word; line ends at
// the end of the line are not part of it.
//
// Input: the command line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "interpreter/command_line.h"

namespace migra::fuzz {
namespace {

using interpreter::is_blank;
using interpreter::parse_command_line;
using interpreter::words;

// Each word must be a view into `text`, after the one before it with a blank
// between, and together they must hold every byte that is not a blank.
void check_words(std::string_view text, const std::vector<std::string_view>& found) {
  std::string non_blank;
  for (char c : text) {
    if (!is_blank(c)) non_blank += c;
  }
  std::string joined;
  const char* previous_end = nullptr;
  for (std::string_view word : found) {
    FUZZ_CHECK(!word.empty());
    FUZZ_CHECK(word.data() >= text.data());
    FUZZ_CHECK(word.data() + word.size() <= text.data() + text.size());
    FUZZ_CHECK(previous_end == nullptr || word.data() > previous_end);
    if (previous_end != nullptr) FUZZ_CHECK(is_blank(word.data()[-1]));
    for (char c : word) FUZZ_CHECK(!is_blank(c));
    joined += word;
    previous_end = word.data() + word.size();
  }
  FUZZ_CHECK(joined == non_blank);
}

void run(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_words(line, words(line));

  std::string_view text = line;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  const std::vector<std::string_view> all = words(text);
  const interpreter::CommandLine command = parse_command_line(line);
  if (all.empty()) {
    FUZZ_CHECK(command.name.empty());
    FUZZ_CHECK(command.arguments.empty());
    return;
  }
  FUZZ_CHECK(command.name.size() == all[0].size());
  for (size_t i = 0; i < all[0].size(); ++i) {
    const char c = all[0][i];
    FUZZ_CHECK(command.name[i] == (c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c));
  }
  FUZZ_CHECK(command.arguments.data() == all[0].data() + all[0].size());
  FUZZ_CHECK(command.arguments.data() + command.arguments.size() == text.data() + text.size());
  const std::vector<std::string_view> arguments = words(command.arguments);
  FUZZ_CHECK(std::vector<std::string_view>(all.begin() + 1, all.end()) == arguments);
}

}  // namespace
}  // namespace migra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  migra::fuzz::run(data, size);
  return 0;
}
