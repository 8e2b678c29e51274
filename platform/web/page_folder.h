// The data folder the user let the page reach (a folder picked where the
// browser lets a page write to it, or the origin-private file system): its
// files read and written whole through the page (platform/web/page.html),
// each write through the browser's own write-then-swap.
#pragma once

#include <optional>
#include <utility>

#include "platform/web/memory_files.h"

namespace migra::web {

class PageFolder : public FolderBacking {
 public:
  Result<std::optional<std::pair<Bytes, Bytes>>> read(const Bytes& name) override;
  DosError write(const Bytes& name, const Bytes& data) override;
};

}  // namespace migra::web
