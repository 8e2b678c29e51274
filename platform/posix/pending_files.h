// The temporary files of replacements and copies that are still open, noted
// in the registry that a termination signal's handler walks
// (platform/common/pending_files.h).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/common/pending_files.h"

namespace migra::posix {

using common::kMaxPendingFiles;
// The longest temporary path that can be registered, in bytes.
inline constexpr size_t kMaxPendingPathLength = 4095;

// Notes a temporary path; returns its slot, or -1 when every slot is taken or
// the path is too long.
int register_pending_file(std::string_view path);
// Forgets the path of a slot (the file is already gone or in place).
void unregister_pending_file(int slot);

// Removes every temporary file still noted. Only calls unlink(), so a handler
// for SIGTERM or SIGHUP may call it.
void remove_pending_files();

}  // namespace migra::posix
