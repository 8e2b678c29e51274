/*
 * Turns the host's answers about whole files into values a caller can test. Inspection reads
 * straight from the file system and keeps a failure's host error, from which read_error later
 * derives the number. A replacement runs through the numbered files' commit, which is handed a
 * callback that fills the new file.
 */
#include "runtime/inspection.h"

#include "runtime/host_errors.h"

namespace migra {

FileInspection InspectionService::inspect(const Text& name) {
  FileInspection inspection;
  inspect(name, inspection);
  return inspection;
}

void InspectionService::inspect(const Text& name, FileInspection& inspection) {
  Result<FileIdentity> read = files_.read_whole(name.bytes(), inspection.bytes);
  if (read.ok()) {
    inspection.found = FileInspection::Found::kRead;
    inspection.identity = read.value();
    inspection.error = DosError::kNone;
  } else {
    // The record may be reused, so bytes of an earlier inspection must not outlast a failed read.
    inspection.bytes.clear();
    inspection.found = read.error() == DosError::kFileNotFound ? FileInspection::Found::kMissing
                                                               : FileInspection::Found::kUnreadable;
    inspection.identity = FileIdentity{};
    inspection.error = read.error();
  }
}

int InspectionService::read_error(const FileInspection& inspection) {
  return error_number(inspection.error, HostCall::kOpenForReading);
}

Result<bool> InspectionService::name_is_ambiguous(const Text& name) {
  Result<int> count = files_.count_names(name.bytes());
  if (!count.ok()) return count.error();
  return count.value() > 1;
}

bool InspectionService::replace_whole(const Text& name, const Bytes& bytes,
                                      const std::function<bool()>& still_so) {
  return numbered_.commit_whole(
      name,
      [&](Replacement& replacement) {
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // A write may take fewer bytes than asked: if 6 of 10 go out, the next starts at offset 6
        // with 4 left. One that takes none counts as failure, or the loop would never end.
        for (size_t done = 0; done < bytes.size();) {
          Result<size_t> put = files_.write(replacement.handle(), data + done, bytes.size() - done);
          if (!put.ok() || put.value() == 0) return false;
          done += put.value();
        }
        return true;
      },
      still_so);
}

}  // namespace migra
