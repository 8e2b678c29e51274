#include "platform/posix/posix_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace migra::posix {

namespace {

// The extended attribute that holds a file's access ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value that `get(buffer, size)` reads (the getxattr calls' way: a size
// of 0 asks for the length); nullopt when there is none or it cannot be read.
template <class Get>
std::optional<std::string> read_attribute(Get get) {
  for (int tries = 0; tries < 8; ++tries) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<size_t>(size), '\0');
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
  return std::nullopt;
}

// The group permission bits that an access ACL (its attribute's value) grants
// the file's group: its group entry limited by its mask. Without the ACL, the
// permission bits' group part would be the mask, which may grant more. None
// when the value cannot be read.
mode_t acl_group_bits(const std::string& acl) {
  // A version word, then entries of a tag (16 bits), permissions (16 bits)
  // and an id (32 bits), little-endian.
  constexpr unsigned kGroupObject = 0x04, kMask = 0x10;
  if (acl.size() < 4 || (acl.size() - 4) % 8 != 0) return 0;
  auto u16 = [&acl](size_t at) {
    return static_cast<unsigned>(static_cast<uint8_t>(acl[at])) |
           static_cast<unsigned>(static_cast<uint8_t>(acl[at + 1])) << 8;
  };
  std::optional<unsigned> group, mask;
  for (size_t at = 4; at < acl.size(); at += 8) {
    if (u16(at) == kGroupObject) group = u16(at + 2) & 7;
    if (u16(at) == kMask) mask = u16(at + 2) & 7;
  }
  if (!group) return 0;
  return static_cast<mode_t>((*group & mask.value_or(7)) << 3);
}

}  // namespace

bool not_supported(int error) { return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

bool take_owner(const CommitCalls& calls, int fd, const struct stat& owner) {
  struct stat mine;
  if (::fstat(fd, &mine) != 0) return false;
  if ((mine.st_uid != owner.st_uid || mine.st_gid != owner.st_gid) &&
      calls.fchown(fd, owner.st_uid, owner.st_gid) != 0) {
    calls.fchown(fd, static_cast<uid_t>(-1), owner.st_gid);
  }
  return ::fstat(fd, &mine) == 0 && mine.st_gid == owner.st_gid;
}

mode_t copy_attributes(const std::string& from, int to, mode_t mode) {
  // The ACL first: a file system that has no extended attributes at all says
  // so here, and is not asked for their list (which a share's client may
  // answer by dropping its connection).
  std::optional<std::string> acl = read_attribute(
      [&](void* buffer, size_t n) { return ::lgetxattr(from.c_str(), kAccessAcl, buffer, n); });
  if (!acl && not_supported(errno)) return mode;
  std::optional<std::string> names = read_attribute([&](void* buffer, size_t n) {
    return ::llistxattr(from.c_str(), static_cast<char*>(buffer), n);
  });
  if (names) {
    for (size_t at = 0; at < names->size();) {
      const std::string name = names->c_str() + at;
      at += name.size() + 1;
      if (name.empty() || name == kAccessAcl) continue;
      std::optional<std::string> value = read_attribute([&](void* buffer, size_t n) {
        return ::lgetxattr(from.c_str(), name.c_str(), buffer, n);
      });
      if (value) ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0);
    }
  }
  if (!acl) {
    // An ACL that the new file took from its directory's default ACL is not
    // the old file's.
    ::fremovexattr(to, kAccessAcl);
    return mode;
  }
  if (::fsetxattr(to, kAccessAcl, acl->data(), acl->size(), 0) == 0) return mode;
  return (mode & ~mode_t{070}) | acl_group_bits(*acl);
}

mode_t copy_mode(int fd, mode_t mode) {
  mode &= 0777;
  std::optional<std::string> acl = read_attribute(
      [&](void* buffer, size_t n) { return ::fgetxattr(fd, kAccessAcl, buffer, n); });
  if (acl) mode = (mode & ~mode_t{070}) | acl_group_bits(*acl);
  return mode;
}

}  // namespace migra::posix
