#include "conversion/spelling.h"

#include <string_view>
#include <utility>

namespace migra {

namespace {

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

std::string spelled_for_user(Runtime& rt, std::string sentence) {
  // How the sentence spells the names is one decision, read from one listing
  // of the directory.
  const ListingsHold hold(rt.directories);
  respell(rt.inspection, sentence, "KIVOTA.DAT");
  respell(rt.inspection, sentence, "KIVOTA.OLD");
  if (rt.options.windows_options) {
    for (std::string_view option : {"--large", "--check", "--restore", "--lf", "--quiet"}) {
      std::string slashed(1, '/');
      slashed.append(option.substr(2));
      replace_all(sentence, option, slashed);
    }
  }
  return sentence;
}

}  // namespace migra
