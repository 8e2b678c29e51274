// The new files of replacements that are still open, noted in the registry
// that the console control handler (which runs on a thread of its own) walks
// when the console is closed or the session ends
// (platform/common/pending_files.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/common/pending_files.h"

namespace migra::windows {

// The longest full path that can be registered, in UTF-16 units: the
// longest that Win32 takes.
inline constexpr size_t kMaxPendingPathLength = 32767;

// Notes a new file's full path; returns its slot, or -1 when every slot is
// taken or the path is too long.
int register_pending_file(const std::wstring& path);
// Forgets the path of a slot (the file is gone or in place).
void unregister_pending_file(int slot);

// Removes every file still noted. The files are open with delete sharing, so
// each goes at once or, if still open, when its handle is closed.
void remove_pending_files();

}  // namespace migra::windows
