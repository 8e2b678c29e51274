// The least a whole run must do, in one process, built and linked as migra
// is: read KIVOTA.DAT, write and sync the backup (kivota.OLD, the name the
// interpreter's copy gives it), write and sync a file of the converted size
// (every line 270 bytes and its CR LF), rename it over KIVOTA.DAT and sync
// the directory. The benchmarks measure the real run, which takes two
// processes and converts field by field, against it.
#include <string>

#include "bench/floor_files.h"

int main() {
  std::string old_bytes;
  if (!migra::bench::read_all("KIVOTA.DAT", old_bytes)) return 1;
  if (!migra::bench::write_synced("kivota.OLD", old_bytes)) return 1;
  return migra::bench::replace_converted(old_bytes) ? 0 : 1;
}
