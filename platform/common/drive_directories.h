// The part of the directory service that both hosts answer from their drive
// table alone: the current drive, whether a drive exists, a drive's current
// directory. Each host adds changing, making and locking directories.
#pragma once

#include "runtime/bytes.h"
#include "runtime/result.h"
#include "runtime/system.h"

namespace migra::common {

template <typename Drives>
class DriveDirectories : public Directories {
 public:
  // `drives` must outlive this object.
  explicit DriveDirectories(Drives& drives) : drives_(drives) {}

  int current_drive() override { return drives_.current_drive(); }
  void select_drive(int drive) override { drives_.select_drive(drive); }
  bool drive_exists(int drive) override { return drives_.drive_exists(drive); }
  Result<Bytes> current_directory(int drive) override { return drives_.current_directory(drive); }

 protected:
  Drives& drives_;
};

}  // namespace migra::common
