#include "conversion/spelling.h"

#include <utility>

namespace migra {

namespace {

// What each convention says for an option or a command line that a sentence
// names in the POSIX host's words. At each place the first row that matches
// is taken, so that a phrase stands before the option it holds. The page's
// words name its switches and its button as the page labels them; turning a
// switch on starts MIGRA again on what was picked.
struct Words {
  std::string_view posix;
  std::string_view windows;
  std::string_view page;
};
// clang-format off
constexpr Words kWords[] = {
    // The page sets the command interpreter itself: its user has no COMSPEC
    // to look at.
    {"and that COMSPEC, if it is set, names a command interpreter that can copy files, then",
     "and that COMSPEC, if it is set, names a command interpreter that can copy files, then",
     "then"},
    {"Check the disk and the command interpreter (COMSPEC), move",
     "Check the disk and the command interpreter (COMSPEC), move", "Check the disk, move"},
    {"start MIGRA again with --large", "start MIGRA again with /large",
     "switch on \"Allow up to 501 lines\""},
    {"Start MIGRA again with --lf", "Start MIGRA again with /lf",
     "Switch on \"Lines ended by LF alone\""},
    {"the room of --large", "the room of /large", "the room that \"Allow up to 501 lines\" gives"},
    {"run migra --check, which tells", "run migra /check, which tells",
     "pick it again: the look before the run tells"},
    {"run --restore again", "run /restore again", "press \"Put the backup KIVOTA.OLD back\" again"},
    {"name the one that holds it (migra DIR)", "name the one that holds it (migra DIR)",
     "pick the folder that holds it"},
    {"--large", "/large", "\"Allow up to 501 lines\" switched on"},
    {"--check", "/check", "the look before the run"},
    {"--restore", "/restore", "\"Put the backup KIVOTA.OLD back\""},
    {"--lf", "/lf", "\"Lines ended by LF alone\" switched on"},
    // The answers to a command line alone, which the page never gives.
    {"--quiet", "/quiet", "--quiet"},
    {"-q", "/q", "-q"},
    {"migra --help", "migra /?", "migra --help"},
};
// clang-format on

std::string_view words_of(const Words& words, Conventions conventions) {
  switch (conventions) {
    case Conventions::kPosix:
      break;
    case Conventions::kWindows:
      return words.windows;
    case Conventions::kPage:
      return words.page;
  }
  return words.posix;
}

// Whether a character joins a word: a row matches only as a whole word.
bool joins(char c) {
  return c == '-' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  for (size_t at = 0;;) {
    const size_t next = text.find(from, at);
    out.append(text, at, next == std::string::npos ? std::string::npos : next - at);
    if (next == std::string::npos) break;
    out += to;
    at = next + from.size();
  }
  text = std::move(out);
}

void respell(InspectionService& inspection, std::string& sentence, std::string_view name) {
  if (sentence.find(name) == std::string::npos) return;
  const Text text{Bytes(name)};
  const Result<bool> ambiguous = inspection.name_is_ambiguous(text);
  if (!ambiguous.ok() || ambiguous.value()) return;
  const Result<Bytes> spelled = inspection.name_on_disk(text);
  if (!spelled.ok() || spelled.value().size() != name.size()) return;
  replace_all(sentence, name, spelled.value());
}

}  // namespace

std::string spelled_for(std::string_view sentence, Conventions conventions) {
  if (conventions == Conventions::kPosix) return std::string(sentence);
  std::string text;
  size_t at = 0;
  while (at < sentence.size()) {
    const Words* found = nullptr;
    if (at == 0 || !joins(sentence[at - 1])) {
      for (const Words& words : kWords) {
        const size_t end = at + words.posix.size();
        if (sentence.substr(at).starts_with(words.posix) &&
            (end == sentence.size() || !joins(sentence[end]))) {
          found = &words;
          break;
        }
      }
    }
    if (found == nullptr) {
      text += sentence[at++];
    } else {
      text += words_of(*found, conventions);
      at += found->posix.size();
    }
  }
  return text;
}

std::string spelled_for_user(Runtime& rt, std::string sentence) {
  // How the sentence spells the names is one decision, read from one listing
  // of the directory.
  const ListingsHold hold(rt.directories);
  respell(rt.inspection, sentence, "KIVOTA.DAT");
  respell(rt.inspection, sentence, "KIVOTA.OLD");
  return spelled_for(sentence, rt.options.conventions);
}

}  // namespace migra
