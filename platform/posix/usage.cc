#include "platform/posix/usage.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "migra_version.h"

namespace migra::posix {

namespace {

constexpr std::string_view kHelp =
    "Usage: migra [--help | --version]\n"
    "\n"
    "Upgrades the Kivota data file KIVOTA.DAT in the current directory from the\n"
    "version 1.0 line layout (242 characters) to the version 1.1 layout (270\n"
    "characters), after having the command interpreter copy it to KIVOTA.OLD.\n"
    "It asks first: Y converts, any other key leaves everything as it was.\n"
    "With standard input and output redirected it runs without a terminal:\n"
    "  printf y | migra > log.txt\n"
    "\n"
    "Environment:\n"
    "  KIVOTA        the data directory to work in, as a DOS path (D:\\KIVOTA)\n"
    "  COMSPEC       the command interpreter that makes the backup\n"
    "                (default: migra-command, beside migra)\n"
    "  MIGRA_DRIVES  more DOS drives, as LETTER=absolute-path;... (C: is /)\n"
    "\n"
    "Exit status:\n"
    "  0    the run ended normally: converted, or nothing changed\n"
    "  255  an error stopped it, with a one-line report; KIVOTA.DAT is as it was\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "The manual: man migra\n";

// Writes all of `text` to standard output.
bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<int> answer_help_or_version(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--version" && arg != "--help") continue;
    const std::string text = arg == "--version" ? std::string("migra ") + kVersion + "\n"
                                                : std::string(kHelp);
    if (write_all(text)) return 0;
    constexpr std::string_view kFailed = "migra: cannot write to standard output\n";
    if (::write(STDERR_FILENO, kFailed.data(), kFailed.size()) < 0) {
      // Nothing more can be said.
    }
    return 255;
  }
  return std::nullopt;
}

}  // namespace migra::posix
