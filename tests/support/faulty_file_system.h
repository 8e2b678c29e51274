// A FileSystem that passes every call to a real one, except one chosen call,
// which fails the way a host fault would: the way to reach disk-full and
// device errors on demand.
#pragma once

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/system.h"

namespace migra::testing {

class FaultyFileSystem : public FileSystem {
 public:
  // kCommit fails before the replacement takes effect; kCommitAfterReplacing
  // lets it take effect and then reports the error, as a failed sync of the
  // directory after the rename does; kCommitUnanswered lets it take effect
  // and reports the error with the host unable to tell whether it did, as a
  // share lost while it answers the rename does. kTakeAttributes fails the
  // giving of the target's attributes to a replacement's new file, before
  // its sync.
  enum class Call {
    kOpenRead,
    kOpenWrite,
    kOpenReplacement,
    kRead,
    kWrite,
    kTruncate,
    kClose,
    kCommit,
    kCommitAfterReplacing,
    kCommitUnanswered,
    kReadWhole,
    kCountNames,
    kSync,
    kSyncFile,
    kEntryKind,
    kTakeAttributes,
  };

  explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

  // The `nth` call (from 1) of `call` fails with `error`. For kWrite with
  // `short_by` set, the call instead writes all but that many bytes.
  void fail(Call call, int nth, DosError error, size_t short_by = 0) {
    call_ = call;
    nth_ = nth;
    error_ = error;
    short_by_ = short_by;
  }

  Result<HostHandle> open_read(const Bytes& path) override {
    if (hit(Call::kOpenRead)) return error_;
    return real_.open_read(path);
  }
  Result<HostHandle> open_write(const Bytes& path) override {
    if (hit(Call::kOpenWrite)) return error_;
    return real_.open_write(path);
  }
  Result<size_t> read(HostHandle h, uint8_t* buf, size_t n) override {
    if (hit(Call::kRead)) return error_;
    return real_.read(h, buf, n);
  }
  Result<size_t> write(HostHandle h, const uint8_t* buf, size_t n) override {
    writes.push_back(n);
    if (hit(Call::kWrite)) {
      if (short_by_ == 0) return error_;
      const size_t part = n > short_by_ ? n - short_by_ : 0;
      Result<size_t> put = real_.write(h, buf, part);
      return put.ok() ? Result<size_t>(put.value()) : put;
    }
    return real_.write(h, buf, n);
  }
  DosError truncate(HostHandle h) override {
    ++truncates;
    if (hit(Call::kTruncate)) return error_;
    return real_.truncate(h);
  }
  DosError close(HostHandle h) override {
    if (hit(Call::kClose)) {
      (void)real_.close(h);  // the injected failure is what the caller is told
      return error_;
    }
    return real_.close(h);
  }
  Result<std::unique_ptr<Replacement>> open_replacement(const Bytes& path) override {
    if (hit(Call::kOpenReplacement)) return error_;
    Result<std::unique_ptr<Replacement>> opened = real_.open_replacement(path);
    if (!opened.ok()) return opened;
    return std::unique_ptr<Replacement>(
        std::make_unique<FaultyReplacement>(*this, std::move(opened.value())));
  }
  // Reports nothing, so no fault is put in here.
  void start_sync(HostHandle h) override { real_.start_sync(h); }
  DosError sync(HostHandle h) override {
    if (during_sync) during_sync();
    if (hit(Call::kSync)) return error_;
    return real_.sync(h);
  }
  // kSyncFile names, in place of the file, one that is not there: the sync
  // then finds a file it cannot sync.
  DosError sync_file(const Bytes& path) override {
    synced_files.push_back(path);
    return real_.sync_file(hit(Call::kSyncFile) ? Bytes("NOWHERE\\GONE.OLD") : path);
  }

  Result<FileIdentity> read_whole(const Bytes& path, Bytes& contents) override {
    whole_reads.push_back(path);
    if (hit(Call::kReadWhole)) return error_;
    Result<FileIdentity> read = real_.read_whole(path, contents);
    if (read.ok() && after_read_whole) after_read_whole(path, contents);
    return read;
  }
  Result<int> count_names(const Bytes& path) override {
    if (hit(Call::kCountNames)) return error_;
    return real_.count_names(path);
  }
  std::vector<Bytes> new_files_left() const override { return real_.new_files_left(); }
  Result<Bytes> name_on_disk(const Bytes& path) override { return real_.name_on_disk(path); }
  Result<uint64_t> free_space(const Bytes& path) override {
    if (free_bytes) return *free_bytes;
    return real_.free_space(path);
  }
  // The room free on the disk, as free_space tells it; the real room when
  // not set.
  std::optional<uint64_t> free_bytes;
  Result<EntryKind> entry_kind(const Bytes& path) override {
    if (hit(Call::kEntryKind)) return error_;
    return real_.entry_kind(path);
  }

  // Called as an open file is synced: what another program does then.
  std::function<void()> during_sync;
  // Called after each whole-file read that succeeded, with the path and the
  // bytes read, which it may change: what a share's client shows of a file
  // that it knew as it was a moment before (a stale read).
  std::function<void(const Bytes& path, Bytes& contents)> after_read_whole;
  // The name of every whole-file read, in order.
  std::vector<Bytes> whole_reads;
  // The byte count of every write call, in order.
  std::vector<size_t> writes;
  // The files synced by name, in order.
  std::vector<Bytes> synced_files;
  int truncates = 0;

 private:
  // The real replacement, whose commit takes kCommit and kCommitAfterReplacing.
  class FaultyReplacement : public Replacement {
   public:
    FaultyReplacement(FaultyFileSystem& faults, std::unique_ptr<Replacement> real)
        : faults_(faults), real_(std::move(real)) {}
    HostHandle handle() const override { return real_->handle(); }
    DosError take_target_attributes() override {
      if (faults_.hit(Call::kTakeAttributes)) return faults_.error_;
      return real_->take_target_attributes();
    }
    DosError commit() override {
      if (faults_.hit(Call::kCommit)) {
        real_.reset();
        return faults_.error_;
      }
      const DosError committed = real_->commit();
      if (committed != DosError::kNone) {
        placement_ = real_->placement_after_failure();
        return committed;
      }
      if (faults_.hit(Call::kCommitAfterReplacing)) {
        placement_ = Placement::kPlaced;
        return faults_.error_;
      }
      if (faults_.hit(Call::kCommitUnanswered)) {
        placement_ = Placement::kUnknown;
        return faults_.error_;
      }
      return committed;
    }
    Placement placement_after_failure() const override { return placement_; }

   private:
    FaultyFileSystem& faults_;
    std::unique_ptr<Replacement> real_;
    Placement placement_ = Placement::kNotPlaced;
  };

  bool hit(Call call) {
    if (call != call_) return false;
    return ++seen_ == nth_;
  }

  FileSystem& real_;
  Call call_ = Call::kOpenRead;
  int nth_ = 0;
  int seen_ = 0;
  DosError error_ = DosError::kNone;
  size_t short_by_ = 0;
};

}  // namespace migra::testing
