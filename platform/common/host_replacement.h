// What both hosts' replacements share: a commit is its steps, then whatever
// is left of the new file let go, which is nothing once it is in place.
#pragma once

#include "runtime/system.h"

namespace migra::common {

class HostReplacement : public Replacement {
 public:
  DosError commit() final {
    const DosError result = put_in_place();
    discard();
    return result;
  }
  Placement placement_after_failure() const final { return placement_; }

 protected:
  // What put_in_place reached: set by each host's steps, kPlaced once the
  // new file has the target's name.
  Placement placement_ = Placement::kNotPlaced;
  // The steps of the commit; the new file is kept once it has taken the
  // target's place.
  virtual DosError put_in_place() = 0;
  // Closes what is open of the new file and removes it, unless it is kept.
  // Each host's destructor calls it.
  virtual void discard() = 0;
};

}  // namespace migra::common
