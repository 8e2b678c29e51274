/*
 * Works on lists of names alone, using the base list as a stack; the host is not asked.
 */
#include "runtime/dos_path.h"

namespace migra {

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
  // An empty list gives empty text, so a root path stays "X:\".
  Bytes out;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) out += '\\';
    out += components[i];
  }
  return out;
}

}  // namespace migra
