/*
 * Copies the arguments from argv[1] on, so none for an argc of 1.
 */
#include "platform/posix/usage.h"

namespace migra::posix {

std::vector<std::string> argument_words(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

}  // namespace migra::posix
