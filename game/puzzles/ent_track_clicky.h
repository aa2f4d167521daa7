#pragma once

// The track editor's click area: an entity laid over the track's play area that hands the
// hover the entity handler gives it, every frame the pointer rests on it, to the editor of the
// track that owns it. It draws nothing. Developer builds only.

#ifdef KS_DEVELOPER_BUILD

#include "entities/ent_2d.h"

class obj_track;

class ent_track_clicky : public ent_2d {
 public:
  ent_track_clicky() = default;
  ~ent_track_clicky() override = default;
  void on_hover() override;

  obj_track* owner = nullptr;  // not owned
};

#endif  // KS_DEVELOPER_BUILD
