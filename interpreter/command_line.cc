/*
 * Cuts a typed line into a capitalised command name and its uncut arguments.
 */
#include "interpreter/command_line.h"

#include "runtime/dos_path.h"

namespace migra::interpreter {

std::vector<std::string_view> words(std::string_view text) { return split_words(text, kBlanks); }

CommandLine parse_command_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  size_t end = i;
  while (end < line.size() && !is_blank(line[end])) ++end;
  // "copy a b" gives COPY and " a b"; that tail is a view into the caller's text.
  return CommandLine{fold_upper(line.substr(i, end - i)), line.substr(end)};
}

}  // namespace migra::interpreter
