/*
 * Runs the command interpreter inside the page, on the same in-memory volume the rest of the run
 * uses. run_and_wait first asks start_error about the path, then builds an interpreter for that
 * one run over the shared files, directories, names and copies. What it prints goes to the output
 * stream given at construction.
 */
#include "platform/web/web_host.h"

#include <memory>
#include <string>
#include <string_view>

#include "interpreter/interpreter.h"
#include "runtime/bytes.h"

namespace migra::web {

Result<interpreter::NamedEntry> WebCopyNames::resolve(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  if (!resolved.valid) return DosError::kPathNotFound;
  // The root is answered before the lookup, as existing with an empty name, so components.back()
  // below is not reached for it.
  if (resolved.at_root) return interpreter::NamedEntry{true, resolved.key, Bytes()};
  const MemoryVolume::Entry* entry = volume_.find(resolved);
  // A name not found is still a successful result: exists is false and the path's last component
  // serves as the name.
  return interpreter::NamedEntry{entry != nullptr, resolved.key,
                                 entry != nullptr ? entry->name : resolved.components.back()};
}

bool WebCopyNames::is_directory(const interpreter::NamedEntry& entry, bool /*follow_link*/) {
  return entry.exists && volume_.is_directory(entry.place);
}

Result<std::unique_ptr<Replacement>> WebCopies::open_copy(const Bytes& path,
                                                          HostHandle /*source*/) {
  return files_.open_replacement(path);
}

Result<uint64_t> WebCopies::copy_rest(HostHandle from, HostHandle to) {
  return interpreter::copy_by_reads(files_, from, to);
}

DosError WebPrograms::start_error(const Bytes& path) {
  const MemoryVolume::Resolved resolved = volume_.resolve(path);
  // Keys are compared, not the path text, so any spelling that resolves to the interpreter's key
  // is accepted.
  if (!resolved.valid) return DosError::kPathNotFound;
  // The one program on the drive is the interpreter.
  if (resolved.key != volume_.resolve(Bytes(kInterpreter)).key) return DosError::kFileNotFound;
  return DosError::kNone;
}

DosError WebPrograms::run_and_wait(const Bytes& path, const Bytes& tail,
                                   const std::vector<Bytes>& /*environment*/) {
  if (const DosError error = start_error(path); error != DosError::kNone) return error;
  auto out = [this](std::string_view text) {
    output_.write_output(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  };
  interpreter::CommandInterpreter interpreter(files_, directories_, names_, copies_, out);
  // The program's words, as the POSIX host gives them to its interpreter:
  // the tail split at its blanks.
  std::vector<Bytes> words;
  for (std::string_view word : split_words(tail, " ")) words.emplace_back(word);
  interpreter::run_program(interpreter, words, out, [](Bytes&) { return false; });
  // Returned however the interpreter's commands fared; errors come only from start_error.
  return DosError::kNone;
}

}  // namespace migra::web
