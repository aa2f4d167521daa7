#pragma once

// A tutorial hint over the paused game: the screen darkens except for a round hole around the
// board's hint point, a small particle effect plays there, and the requester's own children
// (laid out by its script) show above.

#include "board/darkener.h"
#include "entities/ent_part.h"
#include "ui/win_pause.h"

class win_req_tutorial : public win_pause {
 public:
  static QM50::TWindow* Create() { return new win_req_tutorial(); }
  static QM50::TWindowClassId ClassId() { return &win_req_tutorial::Create; }

  ~win_req_tutorial() override;

  const char* GetClassName() const override { return "win_req_tutorial"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_pause::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  void Draw() override;

  float hint_x() const { return mHintX; }
  float hint_y() const { return mHintY; }
  darkener& get_darkener() { return mDarkener; }
  ent_part& hint_particles() { return mParticles; }

 private:
  float mHintX = 0.0f, mHintY = 0.0f;
  darkener mDarkener;
  ent_part mParticles;
};
