#include "platform/web/page_folder.h"

#include <emscripten.h>

#include <cstdlib>
#include <string>

namespace {

// The page's side: Module.folderRead and Module.folderWrite (page.html). A
// name is bytes of ASCII here (the data folder's files have ASCII names).

// clang-format off
// The file of that name in any case of its letters: 1 with its name and bytes
// in memory the page took with malloc, 0 where there is none, -1 where the
// folder could not be read.
EM_ASYNC_JS(int, migra_page_folder_read, (const char* name, char** spelled, uint8_t** data,
                                          int* size), {
  const found = await Module.folderRead(UTF8ToString(name));
  if (found === undefined) return -1;
  if (found === null) return 0;
  const bytes = found.bytes;
  const at = _malloc(Math.max(bytes.length, 1));
  HEAPU8.set(bytes, at);
  HEAP32[data >> 2] = at;
  HEAP32[size >> 2] = bytes.length;
  HEAP32[spelled >> 2] = allocateUTF8(found.name);
  return 1;
});

// Writes the file whole: 0, or -1 where it could not be written.
EM_ASYNC_JS(int, migra_page_folder_write, (const char* name, const uint8_t* data, int size), {
  const bytes = HEAPU8.slice(data, data + size);
  return (await Module.folderWrite(UTF8ToString(name), bytes)) ? 0 : -1;
});
// clang-format on

}  // namespace

namespace migra::web {

Result<std::optional<std::pair<Bytes, Bytes>>> PageFolder::read(const Bytes& name) {
  char* spelled = nullptr;
  uint8_t* data = nullptr;
  int size = 0;
  const int found = migra_page_folder_read(name.c_str(), &spelled, &data, &size);
  if (found < 0) return DosError::kReadFault;
  if (found == 0) return std::optional<std::pair<Bytes, Bytes>>();
  std::pair<Bytes, Bytes> file(
      Bytes(spelled), Bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
  std::free(spelled);
  std::free(data);
  return std::optional<std::pair<Bytes, Bytes>>(std::move(file));
}

DosError PageFolder::write(const Bytes& name, const Bytes& data) {
  const int written = migra_page_folder_write(
      name.c_str(), reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()));
  return written == 0 ? DosError::kNone : DosError::kWriteFault;
}

}  // namespace migra::web
