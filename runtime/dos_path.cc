#include "runtime/dos_path.h"

namespace migra {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

DosPath parse_dos_path(std::string_view path) {
  DosPath result;
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') {
    result.drive = (path[0] & 0xDF) - 'A';
    path.remove_prefix(2);
  }
  result.absolute = !path.empty() && is_separator(path.front());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > start) result.components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

std::vector<Bytes> apply_components(std::vector<Bytes> base, const std::vector<Bytes>& components) {
  for (const Bytes& name : components) {
    if (name == ".") continue;
    if (name == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(name);
  }
  return base;
}

Bytes join_components(const std::vector<Bytes>& components) {
  Bytes out;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

}  // namespace migra
