// A Directories that passes every call to a real one, except the chosen
// call, which fails with the given host error: the way to reach device errors
// of the directory services on demand. The locks pass unchanged.
#pragma once

#include <optional>
#include <vector>

#include "runtime/system.h"

namespace migra::testing {

class FaultyDirectories : public Directories {
 public:
  enum class Call { kCurrentDirectory, kChangeDirectory, kMakeDirectory };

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
  LockStatus lock_current_directory() override { return real_.lock_current_directory(); }
  FileLock lock_file(const Bytes& path, uint64_t offset, uint64_t length) override {
    return real_.lock_file(path, offset, length);
  }
  void unlock_file(const FileLock& lock) override { real_.unlock_file(lock); }
  std::optional<FileIdentity> identity_of(const Bytes& path) override {
    return real_.identity_of(path);
  }
  void remove_new_files(const std::vector<Bytes>& targets, int seconds) override {
    real_.remove_new_files(targets, seconds);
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
