/*
 * Passes each hover on to the owning track's editor, and does nothing without an owner.
 */
#include "puzzles/ent_track_clicky.h"

#ifdef KS_DEVELOPER_BUILD

#include "puzzles/obj_track.h"

void ent_track_clicky::on_hover() {
  if (owner) owner->editor_hover();
}

#endif  // KS_DEVELOPER_BUILD
