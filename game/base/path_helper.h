#pragma once

// The ordered search folders through which the game resolves the names of sounds, scripts and
// images, so that a scene's own folder can override the common ones. Slots are numbered from 1.

#include <cstdint>
#include <vector>

#include "core/base/str.h"

class path_helper {
 public:
  // Reserves the root slot with an empty folder: complete names resolve as they are.
  void init();
  // The first unused slot, reset; else a new one. Returns its number.
  int32_t add_slot();
  void free_slot(int32_t n);
  // Slot n's folder (a prefix ending in "/"); numbers out of range are ignored.
  void set_slot(int32_t n, const QM50::str& folder);
  // The first folder + name that exists, in slot order; empty text (and a log line) when none.
  QM50::str resolve(const QM50::str& name) const;
  // The same without the log line: for probing files that may be missing.
  QM50::str find(const QM50::str& name) const;

  int32_t root_slot() const { return mRootSlot; }
  int32_t slot_count() const { return static_cast<int32_t>(mSlots.size()); }

 private:
  struct slot {
    bool used = true;
    QM50::str folder;
  };
  int32_t mRootSlot = 0;
  std::vector<slot> mSlots;
};

// The game's one search-path list.
path_helper& get_path_helper();

// Whether a name from outside the content (saved data) may name a file of the content: not
// empty, relative (no leading "/", no "name:" prefix), no "\\", no ".." step, no control byte.
bool is_content_path(const QM50::str& name);
// At most 64 bytes of a text, for a log line about a value from outside.
QM50::str shortened_for_log(const QM50::str& text);
