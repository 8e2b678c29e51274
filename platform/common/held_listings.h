// The listings of directories that the look-ups of names read: a listing
// taken afresh for each look-up, or, while held, one listing of each
// directory, taken at the first look-up that needs it and kept until the hold
// is released. A hold serves one decision made from the names as one look
// found them; what this process removes from a directory meanwhile is taken
// out of its listing. Each host lists with its own calls and keeps in an
// entry what it needs of one.
#pragma once

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "runtime/dos_error.h"
#include "runtime/result.h"

namespace migra::common {

template <typename Entry>
struct Listing {
  // False where the directory may be searched but not listed: only a name
  // spelled exactly can be found in it.
  bool listed = true;
  std::vector<Entry> entries;
};

template <typename Path, typename Entry>
class HeldListings {
 public:
  // Holds the listings from its making to its end, or to end().
  class Hold {
   public:
    explicit Hold(HeldListings& listings) : listings_(listings) { listings_.hold(); }
    ~Hold() { end(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    void end() { listings_.release(); }

   private:
    HeldListings& listings_;
  };

  // From now on each directory is listed once, until release().
  void hold() { held_ = true; }
  // The next look-up lists afresh.
  void release() {
    held_ = false;
    listings_.clear();
  }
  bool held() const { return held_; }

  // The listing of `directory`: the held one, else what `list` (a call that
  // fills a Listing and returns the host's error) gives now. Not held, it is
  // valid until the next call. A failed listing is not kept.
  template <typename List>
  Result<const Listing<Entry>*> of(const Path& directory, List list) {
    if (held_) {
      for (const auto& [path, listing] : listings_) {
        if (path == directory) return &listing;
      }
    }
    Listing<Entry> fresh;
    if (const DosError error = list(fresh); error != DosError::kNone) return error;
    if (!held_) {
      scratch_ = std::move(fresh);
      return &scratch_;
    }
    listings_.emplace_back(directory, std::move(fresh));
    return &listings_.back().second;
  }

  // Takes the entries for which `removed` is true out of the held listing of
  // `directory`, if there is one: entries this process has removed.
  template <typename Removed>
  void forget(const Path& directory, Removed removed) {
    for (auto& [path, listing] : listings_) {
      if (path != directory) continue;
      auto& entries = listing.entries;
      entries.erase(std::remove_if(entries.begin(), entries.end(), removed), entries.end());
    }
  }

 private:
  bool held_ = false;
  // A deque keeps the listings handed out where they are as more are added.
  std::deque<std::pair<Path, Listing<Entry>>> listings_;
  Listing<Entry> scratch_;
};

}  // namespace migra::common
