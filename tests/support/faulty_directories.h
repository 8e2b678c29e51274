// A Directories that passes every call to a real one, except the chosen
// call, which fails with the given host error: the way to reach device errors
// of the directory services on demand.
#pragma once

#include "runtime/system.h"

namespace migra::testing {

class FaultyDirectories : public Directories {
 public:
  enum class Call { kCurrentDirectory, kChangeDirectory, kMakeDirectory, kLock };

  explicit FaultyDirectories(Directories& real) : real_(real) {}

  // Every call of `call` fails with `error` (kNone: none fails).
  void fail(Call call, DosError error) {
    call_ = call;
    error_ = error;
  }

  int current_drive() override { return real_.current_drive(); }
  void select_drive(int drive) override { real_.select_drive(drive); }
  bool drive_exists(int drive) override { return real_.drive_exists(drive); }
  Result<Bytes> current_directory(int drive) override {
    if (hit(Call::kCurrentDirectory)) return error_;
    return real_.current_directory(drive);
  }
  DosError change_directory(const Bytes& path) override {
    if (hit(Call::kChangeDirectory)) return error_;
    return real_.change_directory(path);
  }
  DosError make_directory(const Bytes& path) override {
    if (hit(Call::kMakeDirectory)) return error_;
    return real_.make_directory(path);
  }
  DosError lock_current_directory() override {
    if (hit(Call::kLock)) return error_;
    return real_.lock_current_directory();
  }
  void hold_listings() override { real_.hold_listings(); }
  void release_listings() override { real_.release_listings(); }

 private:
  bool hit(Call call) const { return call == call_ && error_ != DosError::kNone; }

  Directories& real_;
  Call call_ = Call::kChangeDirectory;
  DosError error_ = DosError::kNone;
};

}  // namespace migra::testing
