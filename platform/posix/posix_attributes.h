// What the new file of a replacement takes from the file it replaces, or a
// copy from its source: owner and group, extended attributes and the access
// ACL, and permission bits never wider than the old file's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/posix/posix_files.h"

namespace migra::posix {

// Whether a failure says that the file system has no such thing at all.
bool not_supported(int error);

// Gives the new file `fd` the owner and group in `owner`, through `calls`.
// Only a privileged process may give a file away; the group may still be
// kept. Whether the new file has that group now: group bits are for the group
// they were given to alone, and where the new file cannot have that group it
// gets none.
bool take_owner(const CommitCalls& calls, int fd, const struct stat& owner);

// Gives the new file `to` the extended attributes of the file at `from`
// (its access ACL among them) where the file systems have them. One that
// cannot be read or set is passed over: a label only the system sets, a
// file system without them. Returns the permission bits that the new file
// may take from `mode`, the old file's: its group bits narrowed to what its
// ACL grants when the ACL could not come across.
mode_t copy_attributes(const std::string& from, int to, mode_t mode);

// The permission bits that a copy of the open file `fd` may have: its own
// without the set-id and sticky bits, the group's as its ACL grants them.
mode_t copy_mode(int fd, mode_t mode);

}  // namespace migra::posix
