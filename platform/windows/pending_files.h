// The new files of replacements that are still open, kept where the console
// control handler (which runs on a thread of its own) can remove them when
// the console is closed or the session ends.
#pragma once

#include <string>

namespace migra::windows {

// Notes a new file's full path; returns its slot, or -1 when every slot is
// taken.
int register_pending_file(const std::wstring& path);
// Forgets the path of a slot (the file is gone or in place).
void unregister_pending_file(int slot);

// Removes every file still noted. The files are open with delete sharing, so
// each goes at once or, if still open, when its handle is closed.
void remove_pending_files();

}  // namespace migra::windows
