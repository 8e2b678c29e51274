// The second program of the two-program floor (migra_floor_two.cc): reads
// KIVOTA.DAT, writes and syncs the backup (kivota.OLD) and ends.
#include <string>

#include "bench/floor_files.h"

int main() {
  std::string bytes;
  return migra::bench::read_all("KIVOTA.DAT", bytes) &&
                 migra::bench::write_synced("kivota.OLD", bytes)
             ? 0
             : 1;
}
